#include "settings.h"

#include "platform/win/win.h"

#include <cctype>
#include <utility>
#include <vector>

int16_t Armor, Wipe, TextMode, KeepBinary, verbose, showpass, DetachSigF, EyesOnly, SigIntact,
    KeepFile, DebugStatus, armor_version, version_byte, lockout;

std::string TheArgs, TheText, TheText1, TheText2, fluff1, LaunchPath, LaunchProg, home_dir, PGP_dir,
    PathName, pPhrase1, pPhrase2;
const char* const spce = " ";
int16_t home_drive, PGP_drive;

namespace {

constexpr std::size_t kNumberCapacity = 14;

struct NumericKey {
  const char* key;
  int16_t* variable;
};

// Reading order at start-up.
const NumericKey kNumbersBeforeLaunch[] = {
    {"VersionByte", &version_byte}, {"ArmorVersion", &armor_version},
    {"ASCIIArmor", &Armor},         {"Wipe", &Wipe},
    {"TextMode", &TextMode},        {"KeepBinary", &KeepBinary},
    {"Verbose", &verbose},          {"Showpass", &showpass},
    {"DetachSigFile", &DetachSigF}, {"EyesOnly", &EyesOnly},
    {"SigIntact", &SigIntact},      {"KeepFile", &KeepFile}};

// Writing order: "DebugStatus" comes before "KeepFile" here.
const NumericKey kNumbersInWritingOrder[] = {
    {"VersionByte", &version_byte}, {"ArmorVersion", &armor_version},
    {"ASCIIArmor", &Armor},         {"Wipe", &Wipe},
    {"TextMode", &TextMode},        {"KeepBinary", &KeepBinary},
    {"Verbose", &verbose},          {"Showpass", &showpass},
    {"DetachSigFile", &DetachSigF}, {"EyesOnly", &EyesOnly},
    {"SigIntact", &SigIntact},      {"DebugStatus", &DebugStatus},
    {"KeepFile", &KeepFile}};

std::string Read(const char* key, const char* defaultValue, std::size_t capacity) {
  return GetPrivateProfileString(kSettingsSection, key, defaultValue, capacity, kSettingsFile);
}

int16_t ReadNumber(const char* key) { return AtoI16(Read(key, "0", kNumberCapacity)); }

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries LaunchEntries() { return {{"LaunchPath", LaunchPath}, {"LaunchProg", LaunchProg}}; }

bool Write(const Entries& entries, std::string* error) {
  return WritePrivateProfileStrings(kSettingsSection, entries, kSettingsFile, error);
}

}  // namespace

int16_t AtoI16(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Arithmetic modulo 2^16: the low 16 bits are all a 16-bit variable keeps.
  uint16_t value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    value = static_cast<uint16_t>(value * 10 + (text[i] - '0'));
  return static_cast<int16_t>(negative ? static_cast<uint16_t>(-value) : value);
}

void LoadSettings() {
  for (const NumericKey& entry : kNumbersBeforeLaunch) *entry.variable = ReadNumber(entry.key);
  LaunchPath = Read("LaunchPath", "NONE", kMaxNameLength);
  LaunchProg = Read("LaunchProg", "NONE", kMaxNameLength);
  DebugStatus = ReadNumber("DebugStatus");
  PGP_dir = Read("PGPPath", "0", kMaxNameLength);
}

void SaveSettings() {
  Entries entries;
  for (const NumericKey& entry : kNumbersInWritingOrder)
    entries.emplace_back(entry.key, std::to_string(*entry.variable));
  for (auto& entry : LaunchEntries()) entries.push_back(std::move(entry));
  std::string error;
  if (Write(entries, &error)) {
    MessageBox(nullptr, "Completed Revision of TAVRIN30.INI", "Tavrin(tm) 3.1", MB_OK);
  } else {
    ReportSettingsNotRevised(error);
  }
}

void ReportSettingsNotRevised(const std::string& why) {
  MessageBox(nullptr, "TAVRIN30.INI was not revised: " + why, "Tavrin(tm) 3.1",
             MB_OK | MB_ICONSTOP);
}

bool SaveLaunchSettings(std::string* error) { return Write(LaunchEntries(), error); }
