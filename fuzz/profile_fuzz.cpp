// The profile reader and writer on any settings file: a key written reads
// back as written, every other key reads as before, and every other line of
// the file keeps its bytes. A value the writer cannot keep on one line is
// refused and the file is left as it was.
//
// Input: section, key and value (FuzzedDataProvider strings), then the file.
#include "fuzz_check.h"
#include "platform/win/win.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

QTemporaryDir* configHome = nullptr;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
  return QByteArray::fromStdString(a).toLower() == QByteArray::fromStdString(b).toLower();
}

// Names a caller can write, as the program's own are: printable ASCII
// with inner blanks, a section without "]", a key without "=" and not read
// as a comment or a section header.
bool Writable(const std::string& section, const std::string& key) {
  if (section.empty() || key.empty() || Trim(section) != section || Trim(key) != key) return false;
  for (const std::string* name : {&section, &key})
    for (const char c : *name)
      if (c < 0x20 || c > 0x7e) return false;
  if (section.find(']') != std::string::npos || key.find('=') != std::string::npos) return false;
  return key[0] != '[' && key[0] != ';' && key[0] != '#';
}

// Every line with its line end, as the file holds it.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find('\n', start);
    const size_t stop = end == std::string::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(start, stop - start));
    start = stop;
  }
  return lines;
}

// The (section, key) names that lines of the file look like.
std::vector<std::pair<std::string, std::string>> Names(const std::string& bytes) {
  std::vector<std::pair<std::string, std::string>> names;
  std::string section;
  for (std::string line : Lines(bytes)) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const std::string trimmed = Trim(line);
    if (trimmed.size() >= 2 && trimmed[0] == '[' && trimmed.find(']') != std::string::npos)
      section = Trim(trimmed.substr(1, trimmed.find(']') - 1));
    // Only names of the program's kind are compared: others may stand for
    // one of them (the reader trims Unicode blanks too).
    else if (const std::string key = Trim(line.substr(0, line.find('=')));
             line.find('=') != std::string::npos && Writable(section, key))
      names.emplace_back(section, key);
  }
  return names;
}

std::string Read(const std::string& section, const std::string& key, const std::string& file) {
  return GetPrivateProfileString(section, key, "\x01(none)", 1 << 20, file);
}

std::string FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "\x01(no file)";
  return file.readAll().toStdString();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  configHome = new QTemporaryDir();
  qputenv("XDG_CONFIG_HOME", configHome->path().toUtf8());
  QDir().mkpath(configHome->path() + "/velk30");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string section = provider.ConsumeRandomLengthString(24);
  const std::string key = provider.ConsumeRandomLengthString(24);
  const std::string value = provider.ConsumeRandomLengthString(48);
  const std::string original = provider.ConsumeRemainingBytesAsString();
  if (!Writable(section, key)) return 0;

  // A new file each time: the reader keeps the last file it parsed.
  static unsigned counter = 0;
  const std::string file = "fuzz" + std::to_string(counter++) + ".ini";
  const QString path = QString::fromStdString(win::ProfilePath(file));
  {
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(original.data(), static_cast<qint64>(original.size()));
  }

  std::vector<std::pair<std::string, std::string>> others;
  std::vector<std::string> before;
  for (const auto& name : Names(original)) {
    if (SameName(name.first, section) && SameName(name.second, key)) continue;
    others.push_back(name);
    before.push_back(Read(name.first, name.second, file));
  }

  std::string error;
  const bool written = WritePrivateProfileString(section, key, value, file, &error);
  const std::string after = FileBytes(path);
  if (value.find_first_of("\r\n") != std::string::npos) {
    fuzz::Check(!written && !error.empty(), "a value with a line break is refused");
    fuzz::CheckEqual(after, original, "a refused write leaves the file");
  } else if (written) {
    fuzz::CheckEqual(Read(section, key, file), value, "the written key reads back");
    for (size_t i = 0; i < others.size(); ++i)
      fuzz::CheckEqual(Read(others[i].first, others[i].second, file), before[i],
                       "[" + others[i].first + "] " + others[i].second + " is unchanged");
    // Apart from the written line (and a new section's header with a blank
    // line before it), the file's lines stand as they stood, byte for byte.
    // A last line without a line end may get one (the file's own) when a
    // line is added after it.
    const auto onlyOneLineChanged = [&](const std::string& before) {
      const std::vector<std::string> old = Lines(before), now = Lines(after);
      size_t prefix = 0;
      while (prefix < old.size() && prefix < now.size() && old[prefix] == now[prefix]) ++prefix;
      size_t suffix = 0;
      while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
             old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
      return old.size() - prefix - suffix <= 1 && now.size() - prefix - suffix <= 3;
    };
    // UTF-16 files are read and written as text; their bytes are no lines.
    const bool utf16 = original.rfind("\xff\xfe", 0) == 0 || original.rfind("\xfe\xff", 0) == 0;
    bool kept = utf16 || onlyOneLineChanged(original);
    if (!original.empty() && original.back() != '\n')
      for (const char* end : {"\n", "\r\n", "\r", "\r\r\n"})
        kept = kept || onlyOneLineChanged(original + end);
    fuzz::Check(kept, "only the written line changes: " + fuzz::Shown(original) + " became " +
                          fuzz::Shown(after));
  } else {
    fuzz::CheckEqual(after, original, "a failed write (" + error + ") leaves the file");
  }
  QFile::remove(path);
  return 0;
}
