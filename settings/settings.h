// The option state, the program-wide text buffers and the settings file
// "TAVRIN30.INI", section "OPERATIONS".
//
// Options are 16-bit flags and values read once at start-up; dialogs change
// them for the running program and the Preferences dialog writes them back.
// Texts that name a file, a directory, a program or a key are kept whole (up
// to the platform's path limit), so the program never acts on a cut name; the
// numbers keep their reading capacity of 14 characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// ---- Option state ----------------------------------------------------------
extern int16_t Armor;          // 1: ASCII armour ("a")
extern int16_t Wipe;           // 1: wipe the plaintext ("w")
extern int16_t TextMode;       // 1: text mode ("t")
extern int16_t KeepBinary;     // 1: "+keepbinary=on "
extern int16_t verbose;        // 1: "+verbose=2 "
extern int16_t showpass;       // 1: "+showpass=on "
extern int16_t DetachSigF;     // 1: detached signature ("b")
extern int16_t EyesOnly;       // 1: for your eyes only ("m")
extern int16_t SigIntact;      // 1: leave the signature intact on decryption ("d")
extern int16_t KeepFile;       // 1: recover the stored file name on decryption ("p")
extern int16_t DebugStatus;    // non-zero: keep "tavrin3.bat" after a job
extern int16_t armor_version;  // 0 none, 1 "2.3a", 2 "2.6.1", 3 "2.6.2", 4 "2.7"
extern int16_t version_byte;   // 0 none, 1 version byte 2, 2 version byte 3
extern int16_t lockout;        // 1: the European-version options are unavailable

// ---- Program-wide texts ----------------------------------------------------
extern std::string TheArgs;     // the switch string handed to the runner
extern std::string TheText;     // the file argument
extern std::string TheText1;    // the user-ID argument; also a picker's result
extern std::string TheText2;    // an optional user ID or keyring name
extern std::string fluff1;      // scratch of the key ID extraction
extern std::string LaunchPath;  // directory of the Launch program
extern std::string LaunchProg;  // command line of the Launch program
extern std::string home_dir;    // start-up directory
extern std::string PGP_dir;     // PGP's directory
extern std::string PathName;    // directory of directory encryption
extern std::string pPhrase1;    // the two pass-phrase entries of directory encryption
extern std::string pPhrase2;
extern const char* const spce;  // " ", which closes every switch string

extern int16_t home_drive;  // drive of home_dir, A = 1
extern int16_t PGP_drive;   // drive of PGP_dir, A = 1

// Capacity of the switch string, terminator included.
constexpr std::size_t kArgsCapacity = 30;
// The longest text naming a file, directory, program or key that is kept.
constexpr std::size_t kMaxNameLength = 4095;

constexpr const char* kSettingsFile = "TAVRIN30.INI";
constexpr const char* kSettingsSection = "OPERATIONS";

// Reads every setting into its variable; missing ones take their defaults.
void LoadSettings();
// Writes every setting but "PGPPath", then confirms with a message, or says
// that the file could not be written.
void SaveSettings();
// Writes "LaunchPath", then "LaunchProg". False when the file could not be
// written; the caller tells the user.
bool SaveLaunchSettings(std::string* error = nullptr);
// Tells the user the settings file could not be written, and why.
void ReportSettingsNotRevised(const std::string& why);

// The C library's atoi, kept to 16 bits: leading blanks, an optional sign,
// then digits up to the first non-digit; no digits give 0.
int16_t AtoI16(const std::string& text);
