#include "myfuncs.h"

#include "batchquote.h"
#include "bulkplan.h"
#include "platform/dos/dos.h"
#include "secret.h"
#include "settings/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>

int16_t mp1, mp2, mp3, mp4, mp5, mp6, mp7;
int16_t Decrypt;
HWND hThisBox;

namespace {

constexpr const char* kCaption = "TAVRIN3.BAT";

// The refresh batch myUpdate started last; 0 before the first.
HINSTANCE refreshJob = 0;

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

void EnterJobDirectory() {
  if (Decrypt == 1) return;
  dos::setdisk(PGP_drive - 1);
  dos::chdir(PGP_dir);
}

void LeaveJobDirectory() {
  if (Decrypt == 1) return;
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

std::string ComposeBatchText(const std::string& args, const std::string& text,
                             const std::string& text1, int16_t p1, int16_t p2, int16_t p3,
                             int16_t p4, int16_t p5, int16_t p6, int16_t p7) {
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
  batch += QuoteBatchArgument(AsFileArgument(text));
  batch += " ";
  if (p6 == 1) batch += "-u ";
  batch += QuoteBatchWords(text1);
  if (p7 == 1) batch += " | more";
  batch += "\n PAUSE \n del tavrin$$.tmp ";
  return batch;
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
    const auto follow = [&] {
      if (watch.onReport) {
        const std::vector<std::string> lines = win::TaskReport(job);
        if (lines.size() != reported) watch.onReport(ParseJobReport(lines));
        reported = lines.size();
      }
      if (watch.eachPass && watch.eachPass() && !stopAsked)
        stopAsked = win::StopTaskAfterCurrent(job);
    };
    run.completed = WaitForJob(job, semaphore, follow);
    run.programs = ParseJobReport(win::TaskReport(job));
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

void MyPGPExec(const std::string& args, const std::string& text, const std::string& text1,
               int16_t p1, int16_t p2, int16_t p3, int16_t p4, int16_t p5, int16_t p6, int16_t p7) {
  if (win::IsJobRunning()) {
    MessageBox(nullptr, "PGP is already running in its window. Finish that job first.", kCaption,
               MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (const std::string unfit = UnfitText(args, text, text1); !unfit.empty()) {
    ReportNotRun(unfit);
    return;
  }
  const std::string batchText = ComposeBatchText(args, text, text1, p1, p2, p3, p4, p5, p6, p7);

  EnterJobDirectory();
  // Full paths: the job's files stay where they were made, whatever
  // directory a dialog makes current while the job runs.
  const std::string semaphore = dos::FullPath(kSemaphoreFile);
  const std::string batch = dos::FullPath(kBatchFile);
  std::string error;
  if (semaphore.empty()) {  // the folder was removed while the program ran
    ReportNotRun(Decrypt == 1 ? "the current folder no longer exists"
                              : "its folder " + PGP_dir + " no longer exists");
  } else if (!dos::CreateEmptyFile(semaphore, &error)) {
    ReportNotRun(error);
  } else if (!dos::WriteTextFile(batch, batchText, &error)) {
    dos::remove(semaphore);
    ReportNotRun(error);
  } else {
    win::StartOptions options;
    options.title = JobTitle(args, text);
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
  LeaveJobDirectory();
}

int RunMsgCycle() { return DispatchWaitingMessages() ? 1 : 0; }

void myUpdate() {
  const std::string text = std::string(" @ECHO OFF\n PGP.EXE") + " -kv > pgpkeys.tab \n";
  dos::setdisk(home_drive - 1);
  dos::chdir(home_dir);
  const std::string batch = dos::FullPath(kUpdateFile);  // empty when home is gone
  if (batch.empty() || !dos::WriteTextFile(batch, text)) return;
  // The listing must be of the keys every job uses. The batch's text stays
  // as it is; the keyring's directory comes through the environment.
  win::StartOptions options;
  if (PGP_dir != home_dir) options.environment.push_back({"PGPPATH", PGP_dir});
  refreshJob = WinExec(std::vector<std::string>{batch}, SW_SHOWMINIMIZED, options);
}

void WaitForListingRefresh() {
  if (refreshJob < 32 || GetModuleUsage(refreshJob) == 0) return;
  BeginWaitCursor();
  win::SetJobRunning(true);
  while (GetModuleUsage(refreshJob) > 0)
    if (RunMsgCycle() == 0) WaitMessage(home_dir);
  win::SetJobRunning(false);
  EndWaitCursor();
  SayInStatusLine("");  // what said a job was running no longer holds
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
  const bool written =
      ::write(ends[1], pPhrase1.data(), pPhrase1.size()) == static_cast<ssize_t>(pPhrase1.size()) &&
      ::write(ends[1], "\n", 1) == 1;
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

// Where the run stands, for the progress box: files done, and the one
// being encrypted.
std::string ProgressText(const std::vector<ProgramRun>& runs,
                         const std::map<int, const PlannedFile*>& byLine, int* done) {
  *done = 0;
  std::string current;
  for (const ProgramRun& run : runs) {
    const auto file = byLine.find(run.line);
    if (file == byLine.end()) continue;
    if (run.ended || !run.notStarted.empty())
      ++*done;
    else if (run.started)
      current = file->second->name;
  }
  std::string text =
      "Encrypted " + std::to_string(*done) + " of " + std::to_string(byLine.size()) + " files.";
  if (!current.empty()) text += "\nNow encrypting: " + current;
  return text;
}

void SetPgpPath(win::StartOptions& options) {
  if (PGP_dir != home_dir) options.environment.push_back({"PGPPATH", PGP_dir});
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

}  // namespace

DirectoryEncryption BulkEncrypt() {
  const SecretHeld secret;
  DirectoryEncryption result;
  const std::string saved = dos::getcurdir();
  const auto restore = [&] {
    WipeText(pPhrase1);
    WipeText(pPhrase2);
    dos::chdir(saved);
    dos::chdir(home_dir);
  };
  if (PathName.size() >= 2 && std::isalpha(static_cast<unsigned char>(PathName[0])) &&
      PathName[1] == ':')
    PathName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(PathName[0])));
  // A relative name would be taken from whatever directory is current.
  if (PathName.empty() || PathName.front() != '/') {
    SayBulk(Quoted(PathName) + " is no full path. Type the directory's whole path, beginning " +
            "with \"/\". Nothing was encrypted.");
    restore();
    return result;
  }
  if (!dos::chdir(PathName)) {
    SayBulk("The directory " + Quoted(PathName) + " cannot be opened (" + std::strerror(errno) +
            "). Nothing was encrypted.");
    restore();
    return result;
  }
  const std::string directory = dos::getcurdir();
  const BulkPlan plan = PlanBulkEncryption();
  std::vector<FileTrouble> skipped;
  for (const SkippedFile& file : plan.skipped) skipped.push_back({file.name, file.why});
  if (!plan.refusal.empty() || plan.files.empty()) {
    SayBulk(plan.refusal.empty() ? "There are no plain files to encrypt in " + Quoted(directory) +
                                       "." + Listed("Left as they were", skipped)
                                 : plan.refusal + " Nothing was encrypted.");
    restore();
    return result;
  }

  const std::string batch = dos::FullPath(kBulkBatchFile);
  const std::string semaphore = dos::FullPath(kSemaphoreFile);
  std::string error;
  if (!dos::CreateEmptyFile(semaphore, &error) ||
      !dos::WriteTextFile(batch, plan.batchText, &error)) {
    dos::remove(semaphore);
    SayBulk("The job was not started: " + error + ". Nothing was encrypted.");
    restore();
    return result;
  }
  WipeText(pPhrase2);
  MessageBox(nullptr, "Now Encrypting all files in directory.  Please wait.", "Encrypting", MB_OK);

  result.ran = true;
  result.planned = static_cast<int>(plan.files.size());
  const int passPhrase = PassPhrasePipe();
  win::StartOptions options;
  options.title = "Tavrin - Directory encryption of " + FolderName(directory);
  options.processorOptions.push_back("--parallel=" + std::to_string(BulkParallelRuns()));
  SetPgpPath(options);
  if (passPhrase >= 0) {
    options.descriptors.push_back(passPhrase);
    options.environment.push_back({"PGPPASSFD", std::to_string(passPhrase)});
  }
  std::map<int, const PlannedFile*> byLine;
  for (const PlannedFile& file : plan.files) byLine[file.line] = &file;
  win::ProgressBox progress(JobMessageOwner(), options.title);
  progress.Show(0, result.planned, "Encrypted 0 of " + std::to_string(result.planned) + " files.");
  BatchWatch watch;
  watch.onReport = [&](const std::vector<ProgramRun>& runs) {
    int done = 0;
    const std::string text = ProgressText(runs, byLine, &done);
    progress.Show(done, result.planned, text);
    SayInStatusLine("Directory encryption: " + text.substr(0, text.find('\n')));
  };
  watch.eachPass = [&progress] { return progress.CancelAsked(); };
  SayInStatusLine("Directory encryption of " + Quoted(directory) + " is running.");
  const BatchRun run = RunBatchAndWait(batch, semaphore, SW_HIDE, options, watch);
  if (passPhrase >= 0) ::close(passPhrase);
  dos::remove(batch);

  std::map<int, const ProgramRun*> runOfLine;
  for (const ProgramRun& program : run.programs) runOfLine[program.line] = &program;
  std::vector<FileTrouble> failed, stopped;
  for (const PlannedFile& file : plan.files) {
    const auto found = runOfLine.find(file.line);
    const ProgramRun* program = found == runOfLine.end() ? nullptr : found->second;
    const bool plainLeft = Exists(file.name);
    if (program && program->ended && program->exitCode == 0 && Exists(file.encrypted) &&
        !plainLeft) {
      ++result.encrypted;
    } else if (program && !program->notStarted.empty()) {
      failed.push_back({file.name, "PGP could not be started (" + program->notStarted + ")"});
    } else if (!program || !program->started) {
      stopped.push_back({file.name, "still plain"});
    } else if (!program->result.empty()) {
      failed.push_back({file.name, program->result});
    } else {
      failed.push_back({file.name, program->ended ? "PGP ended with exit code " +
                                                        std::to_string(program->exitCode)
                                                  : "PGP did not finish"});
    }
  }
  result.skipped = static_cast<int>(skipped.size());
  result.failed = static_cast<int>(failed.size());
  result.stopped = static_cast<int>(stopped.size());

  std::string kept = "nothing was encrypted";
  if (result.encrypted > 0) {
    kept = KeepPassphrase(directory);
    result.passphraseKept = kept.empty();
  }
  const bool everyFile = result.encrypted == result.planned && skipped.empty();
  if (everyFile && result.passphraseKept) {
    result.message = "Process is complete. The directory is now encrypted";
  } else {
    result.message = "Encrypted " + std::to_string(result.encrypted) + " of " +
                     std::to_string(result.planned + result.skipped) + " plain files in " +
                     Quoted(directory) + "." + Listed("Left as they were", skipped) +
                     Listed("Not encrypted, as PGP failed", failed) +
                     Listed("Not encrypted, as the run was stopped", stopped);
    if (result.passphraseKept)
      result.message += "\n\nThe passphrase is kept in \"passwd.pgp\", encrypted for your own key.";
    else if (result.encrypted > 0)
      result.message +=
          "\n\nThe passphrase was not kept: " + kept.substr(0, kept.find_last_not_of('.') + 1) +
          ". Remember it: nothing else decrypts these files.";
  }
  SayInStatusLine("Directory encryption of " + Quoted(directory) + ": " +
                  std::to_string(result.encrypted) + " encrypted, " +
                  std::to_string(result.skipped) + " skipped, " +
                  std::to_string(result.failed + result.stopped) + " not encrypted" +
                  (result.passphraseKept ? "; passphrase kept in passwd.pgp." : "."));
  restore();
  return result;
}
