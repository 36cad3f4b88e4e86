#include "myfuncs.h"

#include "batchquote.h"
#include "bulkplan.h"
#include "common/write_all.h"
#include "jobfiles.h"
#include "platform/dos/dos.h"
#include "secret.h"
#include "settings/settings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

int16_t mp1, mp2, mp3, mp4, mp5, mp6, mp7;
int16_t Decrypt;
HWND hThisBox;
HWND hWmyhndl;

void ResetProgramState() {
  for (int16_t* number :
       {&Armor,        &Wipe,     &TextMode,   &KeepBinary, &verbose,     &showpass,
        &DetachSigF,   &EyesOnly, &SigIntact,  &KeepFile,   &DebugStatus, &armor_version,
        &version_byte, &lockout,  &home_drive, &PGP_drive,  &mp1,         &mp2,
        &mp3,          &mp4,      &mp5,        &mp6,        &mp7,         &Decrypt})
    *number = 0;
  for (std::string* text : {&TheArgs, &TheText, &TheText1, &TheText2, &fluff1, &LaunchPath,
                            &LaunchProg, &home_dir, &PGP_dir, &PathName})
    text->clear();
  WipeText(pPhrase1);
  WipeText(pPhrase2);
  hThisBox = nullptr;
  hWmyhndl = nullptr;
}

namespace {

constexpr const char* kCaption = "TAVRIN3.BAT";
// How often a running batch's report is read for its progress.
constexpr std::chrono::milliseconds kReportInterval(50);

// The refresh batch myUpdate started last; 0 before the first.
HINSTANCE refreshJob = 0;

// How far the running refresh has come, read from the listing as it grows.
struct RefreshProgress {
  std::string listing;      // full path of the listing
  std::string growing;      // the file the listing is written into meanwhile
  std::uintmax_t read = 0;  // bytes of it counted so far
  long keys = 0;            // key lines among them
  bool atLineStart = true;  // the next byte begins a line
  std::string lineStart;    // the first bytes of the line being read
  std::chrono::steady_clock::time_point started, lastSaid;
  bool said = false;      // the status line shows the count
  bool everSaid = false;  // it did during this refresh
};
RefreshProgress refresh;
bool refreshTicking = false;

std::string ArmorVersionText(int16_t value) {
  switch (value) {
    case 1: return "+armor_version=2.3a ";
    case 2: return "+armor_version=2.6.1 ";
    case 3: return "+armor_version=2.6.2 ";
    case 4: return "+armor_version=2.7 ";
    default: return "";
  }
}

std::string VersionByteText(int16_t value) {
  switch (value) {
    case 1: return "+version_byte=2 ";
    case 2: return "+version_byte=3 ";
    default: return "";
  }
}

}  // namespace

std::string UnfitText(const std::string& args, const std::string& text, const std::string& text1) {
  const struct {
    const std::string& value;
    const char* what;
    bool words;
  } parts[] = {{args, "the switch string", false},
               {text, "the file argument", false},
               {text1, "the user-ID argument", true},
               {PGP_dir, "PGP's directory", false}};
  for (const auto& part : parts) {
    if (part.value.size() > kMaxNameLength)
      return std::string(part.what) + " is longer than " + std::to_string(kMaxNameLength) +
             " characters";
    const std::string why =
        part.words ? WhyWordsNotCarried(part.value) : WhyArgumentNotCarried(part.value);
    if (!why.empty()) return std::string(part.what) + " " + why;
  }
  return std::string();
}

namespace {

// A job runs in PGP's directory, and the home directory is current
// afterwards; one in the current directory (`here`) leaves it as it is.
void EnterJobDirectory(bool here) {
  if (here) return;
  dos::setdisk(PGP_drive - 1);
  dos::chdir(PGP_dir);
}

void LeaveJobDirectory(bool here) {
  if (here) return;
  dos::setdisk(home_drive - 1);
  dos::chdir(home_dir);
}

// The switch letters of a switch string (" -esta +clearsig=on " gives "esta").
std::string SwitchLetters(const std::string& args) {
  const auto dash = args.find('-');
  if (dash == std::string::npos) return std::string();
  return args.substr(dash + 1, args.find(' ', dash) - dash - 1);
}

std::string KeyCommandName(const std::string& letters) {
  static const std::map<std::string, std::string> names = {
      {"kg", "Key generation"},
      {"ka", "Adding keys"},
      {"kx", "Key extraction"},
      {"kxa", "Key extraction"},  // in ASCII armour
      {"kv", "Key listing"},
      {"kvc", "Fingerprints"},
      {"kc", "Signature check of keys"},
      {"ke", "Key editing"},
      {"kr", "Key removal"},
      {"ks", "Key signing"},
      {"krs", "Signature removal"},
      // PGP revokes the user's own key, and disables (or enables again)
      // anyone else's.
      {"kd", "Key revocation or disabling"}};
  const auto found = names.find(letters);
  return found == names.end() ? "Key management" : found->second;
}

void ReportNotRun(const std::string& why) {
  MessageBox(nullptr, "The PGP job was not started: " + why + ".", kCaption, MB_OK | MB_ICONSTOP);
}

std::function<void(const std::string&)>& StatusHook() {
  static std::function<void(const std::string&)> hook;
  return hook;
}

void SayInStatusLine(const std::string& text) {
  if (StatusHook()) StatusHook()(text);
}

}  // namespace

void SetJobStatusHook(std::function<void(const std::string&)> hook) {
  StatusHook() = std::move(hook);
}

HWND JobMessageOwner() { return IsWindow(hThisBox) ? hThisBox : nullptr; }

bool WaitForJob(HINSTANCE job, const std::string& semaphore,
                const std::function<void()>& eachPass) {
  const std::string directory = semaphore.substr(0, semaphore.rfind('/') + 1);
  for (;;) {
    const bool gone = !dos::FindPlainFile(semaphore);
    const bool tookMessage = RunMsgCycle() != 0;
    if (eachPass) eachPass();
    if (gone) return true;
    if (GetModuleUsage(job) == 0) return !dos::FindPlainFile(semaphore);
    if (!tookMessage) WaitMessage(directory);
  }
}

namespace {

// The batch's lines up to PGP's arguments: PGP's directory when it differs
// from the home directory, "PGP.EXE", the switch string and the option words.
std::string BatchHead(const std::string& args, int16_t p1, int16_t p2, int16_t p3, int16_t p4,
                      int16_t p5) {
  std::string batch = " @ECHO OFF\n";
  if (PGP_dir != home_dir) {
    const std::string dir = EscapeBatchPercent(PGP_dir);
    batch += " SET PGPPATH=" + dir + "\n SET PATH=%PATH%;" + dir + "\n";
  }
  batch += " PGP.EXE" + args;
  if (p1 == 1) batch += "+keepbinary=on ";
  if (p2 == 1) batch += "+verbose=2 ";
  if (p3 == 1) batch += "+showpass=on ";
  batch += ArmorVersionText(p4);
  batch += VersionByteText(p5);
  return batch;
}

std::string BatchTail(int16_t p7) {
  return std::string(p7 == 1 ? " | more" : "") + "\n PAUSE \n del tavrin$$.tmp ";
}

}  // namespace

std::string ComposeBatchText(const std::string& args, const std::string& text,
                             const std::string& text1, int16_t p1, int16_t p2, int16_t p3,
                             int16_t p4, int16_t p5, int16_t p6, int16_t p7) {
  std::string batch = BatchHead(args, p1, p2, p3, p4, p5);
  batch += QuoteBatchArgument(AsFileArgument(text));
  batch += " ";
  if (p6 == 1) batch += "-u ";
  batch += QuoteBatchWords(text1);
  return batch + BatchTail(p7);
}

std::string ComposeBatchText(const std::string& args, const std::vector<std::string>& words,
                             int16_t p1, int16_t p2, int16_t p3, int16_t p4, int16_t p5,
                             int16_t p7) {
  std::string batch = BatchHead(args, p1, p2, p3, p4, p5);
  for (std::size_t i = 0; i < words.size(); ++i)
    batch += (i == 0 ? "" : " ") + QuoteBatchArgument(words[i]);
  return batch + BatchTail(p7);
}

std::string JobTitle(const std::string& args, const std::string& text) {
  const std::string letters = SwitchLetters(args);
  const auto has = [&letters](char letter) { return letters.find(letter) != std::string::npos; };
  std::string what;
  if (!letters.empty() && letters.front() == 'k')
    what = KeyCommandName(letters);
  else if (has('e'))
    what = has('s') ? "Signed encryption" : "Encryption";
  else if (has('c'))
    what = "Conventional encryption";
  else if (has('s'))
    // A clear signature needs text mode and ASCII armour; without armour
    // PGP writes a binary signed file.
    what = has('b') ? "Separate signature"
           : args.find("+clearsig=on") != std::string::npos && has('t') && has('a')
               ? "Clear signing"
               : "Signing";
  else
    what = "Decryption";
  const std::string name = text.substr(text.rfind('/') + 1);
  if (!name.empty()) what += (letters == "ka" ? " from " : " of ") + name;
  return "Tavrin - " + what;
}

BatchRun RunBatchAndWait(const std::string& batch, const std::string& semaphore, int show,
                         const win::StartOptions& options, const BatchWatch& watch) {
  BeginWaitCursor();
  win::SetJobRunning(true);
  BatchRun run;
  // By argument vector: the batch's path may hold blanks and quotes.
  const HINSTANCE job = WinExec(std::vector<std::string>{batch}, show, options);
  run.started = job >= 32;
  if (!run.started) {
    MessageBox(nullptr, "Unable to execute Batch file", kCaption, MB_OK);
  } else {
    std::size_t reported = 0;
    bool stopAsked = false;
    // The report of a batch of many programs grows long, and the wait wakes
    // at every change in the job's directory: it is read for the progress
    // shown at most every kReportInterval, leaving the processors to PGP.
    auto lastRead = std::chrono::steady_clock::time_point();
    const auto follow = [&] {
      const auto now = std::chrono::steady_clock::now();
      if (watch.onReport && now - lastRead >= kReportInterval) {
        lastRead = now;
        const std::vector<std::string> lines = win::TaskReport(job);
        if (lines.size() != reported) watch.onReport(ParseJobReport(lines));
        reported = lines.size();
      }
      if (watch.eachPass && watch.eachPass() && !stopAsked)
        stopAsked = win::StopTaskAfterCurrent(job);
    };
    run.completed = WaitForJob(job, semaphore, follow);
    const std::vector<std::string> lines = win::TaskReport(job);
    run.programs = ParseJobReport(lines);
    if (watch.onReport && lines.size() != reported) watch.onReport(run.programs);
    if (!run.completed && !stopAsked)
      MessageBox(JobMessageOwner(), "The PGP window closed before the job was finished.", kCaption,
                 MB_OK | MB_ICONEXCLAMATION);
    // Whatever is left of the job ends with it: a console window closed
    // early may have left its programs running.
    win::EndTask(job);
  }
  // No batch deletes the semaphore of a job that did not run to its end.
  if (!run.completed) dos::remove(semaphore);
  win::SetJobRunning(false);
  EndWaitCursor();
  return run;
}

namespace {

// Writes the job's batch and semaphore in the job's directory, runs the
// batch and tells how the job went; `subject` is what its title names.
// Decrypt is read once, as the job starts: a job refused meanwhile (a
// second one while this one waits) does not move this one's directory.
void RunPgpBatch(const std::string& args, const std::string& batchText,
                 const std::string& subject) {
  // PGP asks its questions in its window: without one the job could only fail.
  if (const std::string why = win::WhyNoConsoleWindow(); !why.empty()) {
    ReportNotRun(why);
    return;
  }
  const bool here = Decrypt == 1;
  EnterJobDirectory(here);
  // Full paths: the job's files stay where they were made, whatever
  // directory a dialog makes current while the job runs.
  const std::string semaphore = dos::FullPath(kSemaphoreFile);
  const std::string batch = dos::FullPath(kBatchFile);
  std::string error;
  if (semaphore.empty()) {  // the folder was removed while the program ran
    ReportNotRun(here ? "the current folder no longer exists"
                      : "its folder " + PGP_dir + " no longer exists");
  } else if (const std::string taken = WhyJobFilesTaken({semaphore.c_str(), batch.c_str()});
             !taken.empty()) {
    ReportNotRun(taken);
  } else if (!dos::CreateEmptyFile(semaphore, &error)) {
    ReportNotRun(error);
  } else if (!dos::WriteTextFile(batch, batchText, &error)) {
    dos::remove(semaphore);
    ReportNotRun(error);
  } else {
    win::StartOptions options;
    options.title = JobTitle(args, subject);
    SayInStatusLine("PGP is running: " + options.title.substr(options.title.find(" - ") + 3) + ".");
    const BatchRun run = RunBatchAndWait(batch, semaphore, SW_SHOWMAXIMIZED, options);
    if (DebugStatus == 0) dos::remove(batch);
    const JobOutcome outcome = run.started
                                   ? PgpJobOutcome(run.programs, run.completed)
                                   : JobOutcome{"The PGP job could not be started.", true, ""};
    SayInStatusLine(outcome.status);
    if (!outcome.message.empty())
      MessageBox(JobMessageOwner(), outcome.message, options.title, MB_OK | MB_ICONEXCLAMATION);
  }
  LeaveJobDirectory(here);
}

bool RefusedWhileRunning() {
  if (!win::IsJobRunning()) return false;
  MessageBox(nullptr, "PGP is already running in its window. Finish that job first.", kCaption,
             MB_OK | MB_ICONINFORMATION);
  return true;
}

}  // namespace

void MyPGPExec(const std::string& args, const std::string& text, const std::string& text1,
               int16_t p1, int16_t p2, int16_t p3, int16_t p4, int16_t p5, int16_t p6, int16_t p7) {
  if (RefusedWhileRunning()) return;
  if (const std::string unfit = UnfitText(args, text, text1); !unfit.empty()) {
    ReportNotRun(unfit);
    return;
  }
  RunPgpBatch(args, ComposeBatchText(args, text, text1, p1, p2, p3, p4, p5, p6, p7), text);
}

void MyPGPExec(const std::string& args, const std::vector<std::string>& words, int16_t p1,
               int16_t p2, int16_t p3, int16_t p4, int16_t p5, int16_t p7) {
  if (RefusedWhileRunning()) return;
  std::string unfit = UnfitText(args, std::string(), std::string());
  for (const std::string& word : words) {
    if (!unfit.empty()) break;
    if (word.size() > kMaxNameLength)
      unfit = "a field's text is longer than " + std::to_string(kMaxNameLength) + " characters";
    else if (const std::string why = WhyArgumentNotCarried(word); !why.empty())
      unfit = "a field's text " + why;
  }
  if (!unfit.empty()) {
    ReportNotRun(unfit);
    return;
  }
  const auto end = std::find(words.begin(), words.end(), "--");
  const auto subject = end == words.end() ? words.begin() : end + 1;
  RunPgpBatch(args, ComposeBatchText(args, words, p1, p2, p3, p4, p5, p7),
              subject == words.end() ? std::string() : *subject);
}

namespace {

void SetParameters(int16_t p1, int16_t p2, int16_t p3, int16_t p4, int16_t p5, int16_t p6,
                   int16_t p7) {
  mp1 = p1;
  mp2 = p2;
  mp3 = p3;
  mp4 = p4;
  mp5 = p5;
  mp6 = p6;
  mp7 = p7;
}

}  // namespace

void SetEncryptionParameters() {
  SetParameters(KeepBinary, verbose, showpass, Armor == 1 ? armor_version : 0, version_byte, 0, 0);
}

void SetSignOnlyParameters() {
  SetParameters(0, verbose, showpass, armor_version, version_byte, 0, 0);
}

void SetDecryptionParameters() { SetParameters(KeepBinary, verbose, showpass, 0, 0, 0, 0); }

void SetKeyCommandParameters(int16_t signer, int16_t pipe) {
  SetParameters(0, verbose, showpass, 0, 0, signer, pipe);
}

void SetPanelCommandParameters(int16_t pipe) { SetParameters(0, 0, 0, 0, 0, 0, pipe); }

void RunPgpJob() { MyPGPExec(TheArgs, TheText, TheText1, mp1, mp2, mp3, mp4, mp5, mp6, mp7); }

void RunPgpJobInCurrentDirectory() {
  Decrypt = 1;
  RunPgpJob();
  Decrypt = 0;
}

void RunPgpJob(const std::vector<std::string>& words) {
  MyPGPExec(TheArgs, words, mp1, mp2, mp3, mp4, mp5, mp7);
}

int RunMsgCycle() { return DispatchWaitingMessages() ? 1 : 0; }

namespace {

// 12345 as "12,345".
std::string Grouped(long number) {
  std::string digits = std::to_string(number);
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
    digits.insert(static_cast<std::size_t>(at), ",");
  return digits;
}

// The command processor writes the listing into "pgpkeys.tab.XXXXXX"
// beside it and renames it into place at the end: the newest such file.
std::string GrowingListing() {
  const std::string listing = refresh.listing;
  const std::string folder = listing.substr(0, listing.rfind('/') + 1);
  const std::string prefix = listing.substr(folder.size()) + ".";
  std::string newest;
  std::int64_t newestTime = 0;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat info {};
    if (::stat((folder + name).c_str(), &info) != 0) continue;
    const std::int64_t time =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    if (newest.empty() || time > newestTime) {
      newest = folder + name;
      newestTime = time;
    }
  }
  ::closedir(dir);
  return newest;
}

// Counts the key lines ("pub", "sec") written to `file` since the last call.
void CountListedKeys(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  in.seekg(static_cast<std::streamoff>(refresh.read));
  char block[1 << 16];
  while (in.read(block, sizeof block), in.gcount() > 0) {
    const auto got = static_cast<std::size_t>(in.gcount());
    refresh.read += got;
    for (std::size_t i = 0; i < got; ++i) {
      const char c = block[i];
      if (c == '\n' || c == '\r') {
        refresh.atLineStart = true;
        refresh.lineStart.clear();
        continue;
      }
      if (!refresh.atLineStart) continue;
      refresh.lineStart += c;
      if (refresh.lineStart.size() < 3) continue;
      if (refresh.lineStart == "pub" || refresh.lineStart == "sec") ++refresh.keys;
      refresh.atLineStart = false;
    }
  }
}

bool RefreshRunning() { return refreshJob >= 32 && GetModuleUsage(refreshJob) > 0; }

// Says the count in the status line, at most five times a second and only
// once the refresh has taken a moment: a quick one leaves the status line
// (and the last job's outcome there) alone. When the refresh has ended,
// says what the listing holds, if the count was shown.
void ReportRefresh() {
  using namespace std::chrono_literals;
  const auto now = std::chrono::steady_clock::now();
  if (!RefreshRunning()) {
    if (!refresh.said) return;
    // The whole listing, now in place.
    const RefreshProgress ended = refresh;
    refresh = RefreshProgress{};
    refresh.listing = ended.listing;
    refresh.everSaid = true;
    CountListedKeys(refresh.listing);
    SayInStatusLine("The key listing holds " + Grouped(refresh.keys) +
                    (refresh.keys == 1 ? " key." : " keys."));
    return;
  }
  if (now - refresh.started < 300ms || now - refresh.lastSaid < 200ms) return;
  if (refresh.growing.empty()) refresh.growing = GrowingListing();
  if (!refresh.growing.empty()) CountListedKeys(refresh.growing);
  refresh.lastSaid = now;
  refresh.said = refresh.everSaid = true;
  SayInStatusLine("Listing the keys: " + Grouped(refresh.keys) + " so far.");
}

// As pgp finds it in the environment the jobs and the refresh give it:
// PGPPATH set to PGP's directory when that differs from the home directory
// (pgp takes an empty PGPPATH for none).
std::string KeyringDirectory() {
  const bool own = PGP_dir != home_dir;
  if (own && !PGP_dir.empty()) return PGP_dir;
  if (const char* path = std::getenv("PGPPATH"); !own && path && *path) return path;
  if (const char* gnupg = std::getenv("GNUPGHOME"); gnupg && *gnupg) return gnupg;
  if (const char* user = std::getenv("HOME")) return std::string(user) + "/.gnupg";
  return ".gnupg";
}

}  // namespace

// The key ring a listing names in its "Key ring: '...'" line, near its top.
std::string KeyringOfListing(const std::string& listing) {
  std::ifstream in(listing, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  const std::string opening = "Key ring: '";
  const std::size_t at = head.find(opening);
  if (at == std::string::npos) return {};
  const std::size_t start = at + opening.size();
  const std::size_t end = head.find_first_of("\r\n", start);
  if (end == std::string::npos || end == start || head[end - 1] != '\'') return {};
  return head.substr(start, end - 1 - start);
}

// Written as pgp writes it in its listing, the directory as it is given.
std::string KeyringInUse() { return KeyringDirectory() + "/pubring.kbx"; }

bool ListingIsStale() {
  const std::string listing = home_dir + "/" + kListingFile;
  struct stat listed {};
  if (::stat(listing.c_str(), &listed) != 0 || !S_ISREG(listed.st_mode)) return true;
  const std::string keyring = KeyringOfListing(listing);
  if (keyring.empty() || keyring != KeyringInUse()) return true;
  struct stat ring {};
  if (::stat(keyring.c_str(), &ring) != 0) return false;  // no ring: the listing says so
  const auto nanoseconds = [](const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  return nanoseconds(ring.st_mtim) >= nanoseconds(listed.st_mtim);
}

void myUpdate() {
  const std::string text = std::string(" @ECHO OFF\n PGP.EXE") + " -kv > pgpkeys.tab \n";
  dos::setdisk(home_drive - 1);
  dos::chdir(home_dir);
  const std::string batch = dos::FullPath(kUpdateFile);  // empty when home is gone
  if (batch.empty()) return;
  if (const std::string taken = WhyJobFileTaken(batch); !taken.empty()) {
    MessageBox(nullptr, "The key listing was not refreshed: " + taken + ".", kCaption,
               MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!dos::WriteTextFile(batch, text)) return;
  // The listing must be of the keys every job uses. The batch's text stays
  // as it is; the keyring's directory comes through the environment.
  win::StartOptions options;
  if (PGP_dir != home_dir) options.environment.push_back({"PGPPATH", PGP_dir});
  refreshJob = WinExec(std::vector<std::string>{batch}, SW_SHOWMINIMIZED, options);
  if (refreshJob < 32) return;
  refresh = RefreshProgress{};
  refresh.listing = dos::FullPath(kListingFile);
  refresh.started = std::chrono::steady_clock::now();
  if (refreshTicking) return;
  refreshTicking = true;
  win::CallEvery(100, [] {
    ReportRefresh();
    refreshTicking = RefreshRunning();
    return refreshTicking;
  });
}

void WaitForListingRefresh() {
  if (!RefreshRunning()) return;
  BeginWaitCursor();
  win::SetJobRunning(true);
  while (GetModuleUsage(refreshJob) > 0) {
    ReportRefresh();
    if (RunMsgCycle() == 0) WaitMessage(home_dir);
  }
  win::SetJobRunning(false);
  EndWaitCursor();
  // What said a job was running no longer holds; a count shown gives way
  // to what the listing holds.
  if (refresh.said) ReportRefresh();
  if (!refresh.everSaid) SayInStatusLine("");
}

// ---- Directory encryption ------------------------------------------------------

namespace {

constexpr const char* kBulkCaption = "Tavrin(tm) 3.1 - Multi-file Encryption";
constexpr const char* kSecondBatchText =
    " @ECHO OFF\n PGP -esmw +encrypttoself=on passwd.txt\n del tavrin$$.tmp\n";
// The closing message names this many files of each kind, then counts the rest.
constexpr std::size_t kNamesListed = 10;

struct FileTrouble {
  std::string name;
  std::string why;
};

void SayBulk(const std::string& text) {
  MessageBox(nullptr, text, kBulkCaption, MB_OK | MB_ICONSTOP);
}

std::string Listed(const std::string& heading, const std::vector<FileTrouble>& files) {
  if (files.empty()) return std::string();
  std::string text = "\n\n" + heading + " (" + std::to_string(files.size()) + "):";
  for (std::size_t i = 0; i < files.size() && i < kNamesListed; ++i)
    text += "\n  " + files[i].name + ": " + files[i].why;
  if (files.size() > kNamesListed)
    text += "\n  and " + std::to_string(files.size() - kNamesListed) + " more";
  return text;
}

// A pipe holding pPhrase1 and a line break; its read end goes to the
// command processor. -1 when none could be made.
int PassPhrasePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  const bool written = common::writeAll(ends[1], pPhrase1) && common::writeAll(ends[1], "\n");
  ::close(ends[1]);
  if (written) return ends[0];
  ::close(ends[0]);
  return -1;
}

// Writes pPhrase1 into the named pipe once PGP has opened it to read; false
// while nobody reads it yet. A reader that goes away meanwhile must not end
// this program (SIGPIPE).
bool FeedPassphrase(const std::string& fifo) {
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  (void)!::write(fd, pPhrase1.data(), pPhrase1.size());
  ::sigaction(SIGPIPE, &previous, nullptr);
  ::close(fd);
  return true;
}

bool IsFifo(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// One run in the directory PathName (directory encryption or restore):
// the program holds the passphrase undumpable while it lives; however the
// run ends, pPhrase1 and pPhrase2 are wiped and the directory current
// before it, then the home directory, is made current again.
class BulkRun {
 public:
  BulkRun() : saved_(dos::getcurdir()) {}
  ~BulkRun() {
    WipeText(pPhrase1);
    WipeText(pPhrase2);
    dos::chdir(saved_);
    dos::chdir(home_dir);
  }
  BulkRun(const BulkRun&) = delete;
  BulkRun& operator=(const BulkRun&) = delete;

  // Makes PathName current; false, after telling the user why (with
  // `nothingDone` said last), when it is no full path (a relative name
  // would be taken from whatever directory is current) or cannot be opened.
  bool Enter(const char* caption, const std::string& nothingDone) const {
    std::string why;
    if (PathName.empty() || PathName.front() != '/')
      why = Quoted(PathName) + " is no full path. Type the directory's whole path, beginning " +
            "with \"/\".";
    else if (!dos::chdir(PathName))
      why =
          "The directory " + Quoted(PathName) + " cannot be opened (" + std::strerror(errno) + ").";
    if (why.empty()) return true;
    MessageBox(nullptr, why + " " + nothingDone, caption, MB_OK | MB_ICONSTOP);
    return false;
  }

 private:
  const SecretHeld secret_;
  const std::string saved_;
};

// How a windowless batch of one PGP run per file shows how far it has come.
struct ShownProgress {
  const char* job;       // "Directory encryption", in the status line
  const char* doneWord;  // "Encrypted"
  const char* nowWord;   // "Now encrypting"
  int doneBefore;        // files done by an earlier batch of the same run
  int all;               // files of the whole run
};

// Where the run stands, for the progress box: files done, and the one
// being worked on ("Encrypted 2 of 5 files.", "Now encrypting: note.txt").
std::string ProgressText(const std::vector<ProgramRun>& runs,
                         const std::map<int, const PlannedFile*>& byLine,
                         const ShownProgress& shown, int* done) {
  *done = shown.doneBefore;
  std::string current;
  for (const ProgramRun& run : runs) {
    const auto file = byLine.find(run.line);
    if (file == byLine.end()) continue;
    if (run.ended || !run.notStarted.empty())
      ++*done;
    else if (run.started)
      current = file->second->name;
  }
  std::string text = std::string(shown.doneWord) + " " + std::to_string(*done) + " of " +
                     std::to_string(shown.all) + " files.";
  if (!current.empty()) text += "\n" + std::string(shown.nowWord) + ": " + current;
  return text;
}

void SetPgpPath(win::StartOptions& options) {
  if (PGP_dir != home_dir) options.environment.push_back({"PGPPATH", PGP_dir});
}

// How a windowless batch of one PGP line per file starts: one run per
// processor at a time, PGPPATH as for every job, and the passphrase on the
// descriptor `passPhrase` (a pipe; none when below 0) for the command
// processor to hand on (PGPPASSFD).
win::StartOptions WindowlessJob(const std::string& title, int passPhrase) {
  win::StartOptions options;
  options.title = title;
  options.processorOptions.push_back("--parallel=" + std::to_string(BulkParallelRuns()));
  SetPgpPath(options);
  if (passPhrase >= 0) {
    options.descriptors.push_back(passPhrase);
    options.environment.push_back({"PGPPASSFD", std::to_string(passPhrase)});
  }
  return options;
}

std::string FolderName(const std::string& directory) {
  const std::string name = directory.substr(directory.rfind('/') + 1);
  return name.empty() ? directory : name;
}

// The second job: "passwd.txt", a named pipe fed with the passphrase, is
// encrypted for the user's own key into "passwd.pgp". Empty when it was
// kept; else why not.
std::string KeepPassphrase(const std::string& directory) {
  const std::string fifo = dos::FullPath(kPassphraseFile);
  const std::string batch = dos::FullPath(kBatchFile);
  const std::string semaphore = dos::FullPath(kSemaphoreFile);
  if (::mkfifo(fifo.c_str(), 0600) != 0)
    return "\"passwd.txt\" could not be made (" + std::string(std::strerror(errno)) + ")";
  std::string error;
  if (!dos::WriteTextFile(batch, kSecondBatchText, &error) ||
      !dos::CreateEmptyFile(semaphore, &error)) {
    ::unlink(fifo.c_str());
    return error;
  }
  MessageBox(nullptr,
             "Tavrin will now encrypt the passphrase used. Please remember to add your name when "
             "asked.",
             " ", MB_OK);
  win::StartOptions options;
  options.title = "Tavrin - Encrypting the passphrase of " + FolderName(directory);
  SetPgpPath(options);
  bool fed = false;
  BatchWatch watch;
  watch.eachPass = [&] {
    if (!fed) fed = FeedPassphrase(fifo);
    return false;
  };
  SayInStatusLine("PGP is running: encrypting the passphrase of " + FolderName(directory) + ".");
  const BatchRun run = RunBatchAndWait(batch, semaphore, SW_SHOWMAXIMIZED, options, watch);
  if (IsFifo(fifo)) ::unlink(fifo.c_str());  // PGP did not get as far as removing it
  if (DebugStatus == 0) dos::remove(batch);
  const JobOutcome outcome = PgpJobOutcome(run.programs, run.completed);
  if (run.started && !outcome.failed && Exists(kPassphraseResult)) return std::string();
  return run.started ? outcome.status : "its job could not be started";
}

// The plan's files that stay as they are, and why, as the closing message lists them.
std::vector<FileTrouble> LeftAsTheyWere(const std::vector<SkippedFile>& files) {
  std::vector<FileTrouble> troubles;
  for (const SkippedFile& file : files) troubles.push_back({file.name, file.why});
  return troubles;
}

// Planned files, or the PGP runs the command processor reported, by their
// line in the batch.
template <typename Item>
std::map<int, const Item*> ByLine(const std::vector<Item>& items) {
  std::map<int, const Item*> byLine;
  for (const Item& item : items) byLine[item.line] = &item;
  return byLine;
}

std::string EncryptionTitle(const std::string& directory) {
  return "Tavrin - Directory encryption of " + FolderName(directory);
}

// True, after telling the user why nothing runs, for a plan that refuses
// the directory or finds no plain file in it.
bool RefusedPlan(const BulkPlan& plan, const std::string& directory,
                 const std::vector<FileTrouble>& skipped) {
  if (plan.refusal.empty() && !plan.files.empty()) return false;
  SayBulk(plan.refusal.empty() ? "There are no plain files to encrypt in " + Quoted(directory) +
                                     "." + Listed("Left as they were", skipped)
                               : plan.refusal + " Nothing was encrypted.");
  return true;
}

// Writes the first job's semaphore and batch; false, after telling the
// user why, when either could not be written.
bool WroteFirstJob(const BulkPlan& plan, const std::string& batch, const std::string& semaphore) {
  std::string error;
  if (dos::CreateEmptyFile(semaphore, &error) && dos::WriteTextFile(batch, plan.batchText, &error))
    return true;
  dos::remove(semaphore);
  SayBulk("The job was not started: " + error + ". Nothing was encrypted.");
  return false;
}

// Runs `batch`, one PGP line for each of `files`, without a window (`title`
// its job's), the passphrase on a pipe, and shows in `progress` and the
// status line how far it has come, until it has ended or the progress
// box's Cancel has stopped it. `onRuns`, when given, sees the runs so far
// at each report; false from it stops the batch as Cancel does. The batch
// goes again.
BatchRun RunWindowless(
    const std::vector<PlannedFile>& files, const std::string& title, const std::string& directory,
    const std::string& batch, const std::string& semaphore, win::ProgressBox& progress,
    const ShownProgress& shown,
    const std::function<bool(const std::vector<ProgramRun>&)>& onRuns = nullptr) {
  const int passPhrase = PassPhrasePipe();
  const win::StartOptions options = WindowlessJob(title, passPhrase);
  const std::map<int, const PlannedFile*> byLine = ByLine(files);
  BatchWatch watch;
  bool stop = false;  // onRuns asked for it
  watch.onReport = [&](const std::vector<ProgramRun>& runs) {
    int done = 0;
    const std::string text = ProgressText(runs, byLine, shown, &done);
    progress.Show(done, shown.all, text);
    SayInStatusLine(std::string(shown.job) + ": " + text.substr(0, text.find('\n')));
    if (onRuns && !onRuns(runs)) stop = true;
  };
  watch.eachPass = [&] { return progress.CancelAsked() || stop; };
  SayInStatusLine(std::string(shown.job) + " of " + Quoted(directory) + " is running.");
  const BatchRun run = RunBatchAndWait(batch, semaphore, SW_HIDE, options, watch);
  if (passPhrase >= 0) ::close(passPhrase);
  dos::remove(batch);
  return run;
}

// Runs the first job, every plain file's encryption, with its progress shown.
BatchRun RunFirstJob(const BulkPlan& plan, const std::string& directory, const std::string& batch,
                     const std::string& semaphore, win::ProgressBox& progress) {
  const int planned = static_cast<int>(plan.files.size());
  progress.Show(0, planned, "Encrypted 0 of " + std::to_string(planned) + " files.");
  return RunWindowless(plan.files, EncryptionTitle(directory), directory, batch, semaphore,
                       progress,
                       {"Directory encryption", "Encrypted", "Now encrypting", 0, planned});
}

// The files the first job did not encrypt, by what kept them plain.
struct NotEncrypted {
  std::vector<FileTrouble> failed, stopped;
};

// Counts the files encrypted into `result` (their run ended with exit code
// 0, the encrypted copy is there and the plaintext is gone) and says why
// each other file was not.
NotEncrypted SettleFirstJob(const BulkPlan& plan, const BatchRun& run,
                            DirectoryEncryption& result) {
  const std::map<int, const ProgramRun*> runOfLine = ByLine(run.programs);
  NotEncrypted left;
  for (const PlannedFile& file : plan.files) {
    const auto found = runOfLine.find(file.line);
    const ProgramRun* program = found == runOfLine.end() ? nullptr : found->second;
    const bool plainLeft = Exists(file.name);
    if (program && program->ended && program->exitCode == 0 && Exists(file.encrypted) &&
        !plainLeft) {
      ++result.encrypted;
    } else if (program && !program->notStarted.empty()) {
      left.failed.push_back({file.name, "PGP could not be started (" + program->notStarted + ")"});
    } else if (!program || !program->started) {
      left.stopped.push_back({file.name, "still plain"});
    } else if (!program->result.empty()) {
      left.failed.push_back({file.name, program->result});
    } else {
      left.failed.push_back({file.name, program->ended ? "PGP ended with exit code " +
                                                             std::to_string(program->exitCode)
                                                       : "PGP did not finish"});
    }
  }
  return left;
}

// The closing message: that the directory is encrypted, when every file is
// and the passphrase is kept; else what was encrypted, what was left and
// why, and where the passphrase is (`kept`: why it was not kept).
std::string ClosingMessage(const DirectoryEncryption& result, const std::string& directory,
                           const std::vector<FileTrouble>& skipped, const NotEncrypted& left,
                           const std::string& kept) {
  const bool everyFile = result.encrypted == result.planned && skipped.empty();
  if (everyFile && result.passphraseKept)
    return "Process is complete. The directory is now encrypted";
  std::string message = "Encrypted " + std::to_string(result.encrypted) + " of " +
                        std::to_string(result.planned + result.skipped) + " plain files in " +
                        Quoted(directory) + "." + Listed("Left as they were", skipped) +
                        Listed("Not encrypted, as PGP failed", left.failed) +
                        Listed("Not encrypted, as the run was stopped", left.stopped);
  if (result.passphraseKept)
    message += "\n\nThe passphrase is kept in \"passwd.pgp\", encrypted for your own key.";
  else if (result.encrypted > 0)
    message +=
        "\n\nThe passphrase was not kept: " + kept.substr(0, kept.find_last_not_of('.') + 1) +
        ". Remember it: nothing else decrypts these files.";
  return message;
}

void SayEncryptionInStatusLine(const DirectoryEncryption& result, const std::string& directory) {
  SayInStatusLine("Directory encryption of " + Quoted(directory) + ": " +
                  std::to_string(result.encrypted) + " encrypted, " +
                  std::to_string(result.skipped) + " skipped, " +
                  std::to_string(result.failed + result.stopped) + " not encrypted" +
                  (result.passphraseKept ? "; passphrase kept in passwd.pgp." : "."));
}

}  // namespace

DirectoryEncryption BulkEncrypt() {
  const BulkRun bulk;
  DirectoryEncryption result;
  // The second job asks for the own name in PGP's window.
  if (const std::string why = win::WhyNoConsoleWindow(); !why.empty()) {
    SayBulk(why + ". Nothing was encrypted.");
    return result;
  }
  dos::UpperCaseDriveLetter(PathName);
  if (!bulk.Enter(kBulkCaption, "Nothing was encrypted.")) return result;
  const std::string directory = dos::getcurdir();
  const BulkPlan plan = PlanBulkEncryption();
  for (const std::string& note : plan.notes)
    MessageBox(nullptr, note, kBulkCaption, MB_OK | MB_ICONINFORMATION);
  const std::vector<FileTrouble> skipped = LeftAsTheyWere(plan.skipped);
  if (RefusedPlan(plan, directory, skipped)) return result;
  const std::string batch = dos::FullPath(kBulkBatchFile);
  const std::string semaphore = dos::FullPath(kSemaphoreFile);
  if (!WroteFirstJob(plan, batch, semaphore)) return result;
  WipeText(pPhrase2);
  MessageBox(nullptr, "Now Encrypting all files in directory.  Please wait.", "Encrypting", MB_OK);

  result.ran = true;
  result.planned = static_cast<int>(plan.files.size());
  // The progress box stays until the run is over, the second job included.
  win::ProgressBox progress(JobMessageOwner(), EncryptionTitle(directory));
  const BatchRun run = RunFirstJob(plan, directory, batch, semaphore, progress);
  const NotEncrypted left = SettleFirstJob(plan, run, result);
  result.skipped = static_cast<int>(skipped.size());
  result.failed = static_cast<int>(left.failed.size());
  result.stopped = static_cast<int>(left.stopped.size());

  std::string kept = "nothing was encrypted";
  if (result.encrypted > 0) {
    kept = KeepPassphrase(directory);
    result.passphraseKept = kept.empty();
  }
  result.message = ClosingMessage(result, directory, skipped, left, kept);
  SayEncryptionInStatusLine(result, directory);
  return result;
}

// ---- Restoring an encrypted directory -------------------------------------------

namespace {

constexpr const char* kRestoreCaption = "Tavrin(tm) 3.1 - Directory Restore";
// pgp's exit code for a conventional decryption that failed: a wrong pass phrase.
constexpr int kWrongPassphraseExit = 32;

void SayRestore(const std::string& text) {
  MessageBox(nullptr, text, kRestoreCaption, MB_OK | MB_ICONSTOP);
}

// A folder of the user's own that nobody else may enter: $XDG_RUNTIME_DIR
// when it is one, else the temporary directory.
std::string PrivateParent() {
  struct stat info {};
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
      info.st_uid == ::getuid() && (info.st_mode & 077) == 0)
    return runtime;
  const char* temporary = std::getenv("TMPDIR");
  return temporary && *temporary == '/' ? temporary : "/tmp";
}

// The console job that takes the passphrase out of "passwd.pgp": PGP
// decrypts it for the user's own key, asking there for that key's pass
// phrase, and writes it into a named pipe in a private folder of the
// user's, which velk30 reads into pPhrase1. Nothing holds it on disk.
// Empty when pPhrase1 holds it; else why not.
std::string TakePassphrase(const std::string& directory) {
  std::string folder = PrivateParent() + "/velk30-restore-XXXXXX";
  if (!::mkdtemp(folder.data()))
    return "no private folder could be made for its pipe (" + std::string(std::strerror(errno)) +
           ")";
  const std::string fifo = folder + "/passphrase";
  const auto cleanUp = [&] {
    ::unlink(fifo.c_str());
    ::rmdir(folder.c_str());
  };
  if (::mkfifo(fifo.c_str(), 0600) != 0) {
    const std::string why = std::strerror(errno);
    cleanUp();
    return "its pipe could not be made (" + why + ")";
  }
  // Open first, so that PGP's side opens at once; PGP's few bytes wait in
  // the pipe until the job has ended.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const std::string batch = dos::FullPath(kBatchFile);
  const std::string semaphore = dos::FullPath(kSemaphoreFile);
  std::string error;
  if (reader < 0 ||
      !dos::WriteTextFile(batch,
                          " @ECHO OFF\n PGP -f +verbose=0 < passwd.pgp > " +
                              QuoteBatchArgument(fifo) + "\n del tavrin$$.tmp\n",
                          &error) ||
      !dos::CreateEmptyFile(semaphore, &error)) {
    if (reader >= 0) ::close(reader);
    dos::remove(batch);
    cleanUp();
    return error.empty() ? "its pipe could not be opened" : error;
  }
  win::StartOptions options;
  options.title = "Tavrin - Taking the passphrase of " + FolderName(directory) + " from passwd.pgp";
  SetPgpPath(options);
  SayInStatusLine("PGP is running: taking the passphrase of " + FolderName(directory) +
                  " from passwd.pgp.");
  const BatchRun run = RunBatchAndWait(batch, semaphore, SW_SHOWMAXIMIZED, options);
  if (DebugStatus == 0) dos::remove(batch);
  WipeText(pPhrase1);
  pPhrase1.reserve(kMaxNameLength + 1);
  char byte = 0;
  while (pPhrase1.size() < kMaxNameLength && ::read(reader, &byte, 1) == 1) pPhrase1 += byte;
  byte = 0;
  ::close(reader);
  cleanUp();
  const JobOutcome outcome = PgpJobOutcome(run.programs, run.completed);
  if (run.started && !outcome.failed && !pPhrase1.empty()) return std::string();
  WipeText(pPhrase1);
  if (!run.started) return "its job could not be started";
  return outcome.failed ? outcome.status : "PGP gave no passphrase";
}

// A file PGP named, by its full path or relative to the current directory,
// as a name in the current directory; empty when it lies elsewhere.
std::string InThisDirectory(const std::string& path) {
  std::string name = path;
  if (!path.empty() && path.front() == '/') {
    const std::string here = dos::getcurdir() + "/";
    if (path.rfind(here, 0) != 0) return std::string();
    name = path.substr(here.size());
  }
  return name.find('/') == std::string::npos ? name : std::string();
}

// What one restoring PGP run wrote: the file its result line names in
// "Wrote 'NAME'." (more may follow, such as that the message was not
// signed), as a name in the current directory; empty when it wrote
// nothing there.
std::string WrittenName(const ProgramRun& program) {
  const std::string& text = program.result;
  const std::string start = "Wrote '";
  if (!program.ended || (program.exitCode != 0 && program.exitCode != 1) ||
      text.rfind(start, 0) != 0)
    return std::string();
  for (auto end = text.find("'.", start.size()); end != std::string::npos;
       end = text.find("'.", end + 1))
    if (end + 2 == text.size() || text[end + 2] == ' ')
      return InThisDirectory(text.substr(start.size(), end - start.size()));
  return std::string();
}

// Makes the restored files durable before their ".pgp" copies go: one
// sync of their file system (far cheaper than a sync per file), else each
// file's own. False, errno set, when one could not be synced.
bool SyncedAll(const std::vector<std::string>& names) {
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const bool whole = ::syncfs(folder) == 0;
  ::close(folder);
  if (whole) return true;
  for (const std::string& name : names) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced) return false;
  }
  return true;
}

// The directory's entries (the ".pgp" files removed), on the disk.
void SyncDirectory() {
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  ::fsync(folder);
  ::close(folder);
}

enum class Settled { Restored, NotOurs, OriginalThere, WrongPassphrase, Failed, Stopped };

// What became of one ".pgp" once its PGP run is over; `why` says what the
// user is told. Restored: its original is back under `written`, and the
// ".pgp" is still there.
Settled Settle(const PlannedFile& file, const ProgramRun* program, std::string* why,
               std::string* written) {
  if (!program || (!program->started && program->notStarted.empty())) {
    *why = "still encrypted";
    return Settled::Stopped;
  }
  if (!program->notStarted.empty()) {
    *why = "PGP could not be started (" + program->notStarted + ")";
    return Settled::Failed;
  }
  *written = WrittenName(*program);
  if (!written->empty() && written->find('/') == std::string::npos && Exists(*written)) {
    if (EncryptedName(*written) != file.name) {
      // Not directory encryption's: its original name would give another
      // ".pgp". What PGP wrote was made by this job and goes again.
      ::unlink(written->c_str());
      *why = "holds \"" + *written + "\", which Dir. Encrypt would have encrypted into \"" +
             EncryptedName(*written) + "\", so it did not make it";
      return Settled::NotOurs;
    }
    return Settled::Restored;
  }
  if (program->exitCode == kWrongPassphraseExit) {
    *why = "the passphrase does not open it, so Dir. Encrypt did not make it with this passphrase";
    return Settled::WrongPassphrase;
  }
  if (const auto taken = program->result.find("' already exists"); taken != std::string::npos) {
    const std::string start = "Output file '";
    const std::string original = program->result.rfind(start, 0) == 0
                                     ? program->result.substr(start.size(), taken - start.size())
                                     : std::string();
    *why = original.empty() ? program->result
                            : "its original name \"" + original +
                                  "\" is taken by another file, which stays as it is";
    return Settled::OriginalThere;
  }
  *why = !program->result.empty() ? program->result
         : program->ended         ? "PGP ended with exit code " + std::to_string(program->exitCode)
                                  : "PGP did not finish";
  return Settled::Failed;
}

// What became of a restore's files so far. A restored file's ".pgp" goes
// only once its original is synced to disk: while the batch still decrypts
// the others (at each report of the batch, one sync for all restored
// since the last), and for the last ones once it has ended.
class RestoreTally {
 public:
  explicit RestoreTally(std::vector<FileTrouble>& skipped) : skipped_(skipped) {}

  // Settles each of `files` whose run in `runs` has ended with a result
  // line, or, once the batch is over (`all`), every one not settled yet:
  // one without a run was never started. `alone`: the first file, which a
  // wrong passphrase stops at.
  void SettleRuns(const std::vector<PlannedFile>& files, const std::vector<ProgramRun>& runs,
                  bool alone, bool all) {
    const std::map<int, const ProgramRun*> runOfLine = ByLine(runs);
    for (const PlannedFile& file : files) {
      if (settled_.count(file.name)) continue;
      const auto found = runOfLine.find(file.line);
      const ProgramRun* program = found == runOfLine.end() ? nullptr : found->second;
      // While the batch runs, a run is settled once it has ended and stated
      // its result, which the report gives after its end.
      if (!all && (!program || !program->ended || !program->stated)) continue;
      settled_.insert(file.name);
      std::string why, written;
      switch (Settle(file, program, &why, &written)) {
        case Settled::Restored:
          back_.push_back(written);
          backEncrypted_.push_back(file.name);
          break;
        case Settled::NotOurs: notOurs.push_back({file.name, why}); break;
        case Settled::WrongPassphrase:
          if (alone)
            wrongFirst = true;
          else
            notOurs.push_back({file.name, why});
          break;
        case Settled::OriginalThere:
          ++kept;
          skipped_.push_back({file.name, why});
          break;
        case Settled::Failed: failed.push_back({file.name, why}); break;
        case Settled::Stopped: stopped.push_back({file.name, why}); break;
      }
    }
  }

  // Syncs the files restored since the last call and removes their ".pgp"
  // copies. False when they could not be synced: both copies of each are
  // kept, and nothing more is to be tried.
  bool MakeDurable() {
    if (back_.empty()) return failure.empty();
    if (failure.empty() && !SyncedAll(back_)) failure = std::strerror(errno);
    if (!failure.empty()) {
      for (const std::string& name : backEncrypted_)
        failed.push_back(
            {name, "its original could not be synced to disk (" + failure + "); both are kept"});
    } else {
      for (const std::string& name : backEncrypted_) {
        if (::unlink(name.c_str()) == 0)
          ++restored;
        else
          failed.push_back({name, "restored, but it could not be removed (" +
                                      std::string(std::strerror(errno)) + ")"});
      }
      SyncDirectory();
    }
    back_.clear();
    backEncrypted_.clear();
    return failure.empty();
  }

  std::vector<FileTrouble> failed, stopped, notOurs;
  int restored = 0;  // of directory encryption's files
  int kept = 0;      // left, as their original names are taken
  bool wrongFirst = false;
  std::string failure;  // why nothing more is tried

 private:
  std::vector<FileTrouble>& skipped_;
  std::set<std::string> settled_;                  // their names
  std::vector<std::string> back_, backEncrypted_;  // restored, and their ".pgp" files
};

}  // namespace

DirectoryRestore BulkRestore(bool fromPassphraseFile) {
  const BulkRun bulk;
  DirectoryRestore result;
  if (!bulk.Enter(kRestoreCaption, "Nothing was changed.")) return result;
  const std::string directory = dos::getcurdir();
  RestorePlan plan = PlanBulkRestore();
  std::vector<FileTrouble> skipped = LeftAsTheyWere(plan.skipped);
  if (!plan.refusal.empty() || plan.files.empty()) {
    SayRestore(plan.refusal.empty()
                   ? "There are no files of Dir. Encrypt to restore in " + Quoted(directory) + "." +
                         Listed("Left as they were", skipped)
                   : plan.refusal + " Nothing was changed.");
    return result;
  }
  if (fromPassphraseFile) {
    // Its pass phrase is asked for in PGP's window.
    if (const std::string why = win::WhyNoConsoleWindow(); !why.empty()) {
      SayRestore(why + ". Nothing was changed.");
      return result;
    }
    if (!plan.passphraseFile) {
      SayRestore("There is no \"passwd.pgp\" in " + Quoted(directory) +
                 ". Type the passphrase twice instead. Nothing was changed.");
      return result;
    }
    if (const std::string why = TakePassphrase(directory); !why.empty()) {
      SayRestore("The passphrase could not be taken from \"passwd.pgp\": " +
                 why.substr(0, why.find_last_not_of('.') + 1) + ". Nothing was changed.");
      return result;
    }
  }
  WipeText(pPhrase2);

  result.ran = true;
  result.planned = static_cast<int>(plan.files.size());
  const std::string batch = dos::FullPath(kRestoreBatchFile);
  const std::string semaphore = dos::FullPath(kSemaphoreFile);
  win::ProgressBox progress(JobMessageOwner(), "Tavrin - Restoring " + FolderName(directory));
  progress.Show(0, result.planned, "Restored 0 of " + std::to_string(result.planned) + " files.");
  RestoreTally tally(skipped);

  // The first file alone: a wrong passphrase shows there, and nothing is
  // changed. Then the others, one PGP run per processor at a time.
  std::vector<PlannedFile> first(plan.files.begin(), plan.files.begin() + 1);
  std::vector<PlannedFile> rest(plan.files.begin() + 1, plan.files.end());
  for (std::vector<PlannedFile>* files : {&first, &rest}) {
    if (files->empty() || tally.wrongFirst || !tally.failure.empty()) break;
    const bool alone = files == &first;
    if (!alone && progress.CancelAsked()) {
      for (const PlannedFile& file : rest) tally.stopped.push_back({file.name, "still encrypted"});
      break;
    }
    std::string error;
    if (!dos::CreateEmptyFile(semaphore, &error) ||
        !dos::WriteTextFile(batch, RestoreBatchText(*files), &error)) {
      dos::remove(semaphore);
      tally.failure = error;
      for (const PlannedFile& file : *files)
        tally.failed.push_back({file.name, "not tried: " + error});
      break;
    }
    const auto whileRunning = [&](const std::vector<ProgramRun>& runs) {
      tally.SettleRuns(*files, runs, alone, false);
      return tally.MakeDurable();
    };
    const BatchRun run = RunWindowless(
        *files, "Tavrin - Restoring " + FolderName(directory), directory, batch, semaphore,
        progress,
        {"Directory restore", "Restored", "Now decrypting", alone ? 0 : 1, result.planned},
        whileRunning);
    tally.SettleRuns(*files, run.programs, alone, true);
    tally.MakeDurable();
  }
  result.restored = tally.restored;
  if (tally.wrongFirst) {
    result.ran = false;
    SayRestore("The passphrase does not open \"" + plan.files.front().name +
               "\", the first file to restore. Nothing was changed.");
    SayInStatusLine("Directory restore of " + Quoted(directory) + ": wrong passphrase.");
    return result;
  }
  for (const FileTrouble& file : tally.notOurs) skipped.push_back(file);
  result.skipped = static_cast<int>(skipped.size());
  result.failed = static_cast<int>(tally.failed.size());
  result.stopped = static_cast<int>(tally.stopped.size());
  result.message = "Restored " + std::to_string(result.restored) + " of " +
                   std::to_string(result.planned) + " encrypted files in " + Quoted(directory) +
                   "." + Listed("Left as they were", skipped) +
                   Listed("Not restored, as PGP failed", tally.failed) +
                   Listed("Not restored, as the run was stopped", tally.stopped);
  const bool everyFile =
      result.restored > 0 && tally.failed.empty() && tally.stopped.empty() && tally.kept == 0;
  if (plan.passphraseFile && everyFile) {
    result.passphraseFileRemoved = ::unlink(kPassphraseResult) == 0;
    result.message += result.passphraseFileRemoved
                          ? "\n\nEvery file is restored, so \"passwd.pgp\" is no longer needed: "
                            "it was removed."
                          : "\n\nEvery file is restored; \"passwd.pgp\" could not be removed (" +
                                std::string(std::strerror(errno)) + ").";
  } else if (plan.passphraseFile) {
    result.message += "\n\n\"passwd.pgp\" is kept: files encrypted with its passphrase are left.";
  }
  SayInStatusLine("Directory restore of " + Quoted(directory) + ": " +
                  std::to_string(result.restored) + " restored, " + std::to_string(result.skipped) +
                  " skipped, " + std::to_string(result.failed + result.stopped) + " not restored.");
  return result;
}
