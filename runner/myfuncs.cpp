#include "myfuncs.h"

#include "batchquote.h"
#include "platform/dos/dos.h"
#include "settings/settings.h"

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

// A relative name beginning with "-" or "+" would reach PGP as an option or
// a setting ("-oevil", "+batchmode"); "./" in front keeps it a file name.
std::string AsFileArgument(const std::string& text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) return "./" + text;
  return text;
}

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
      {"kg", "Key generation"},     {"ka", "Adding keys"},   {"kx", "Key extraction"},
      {"kv", "Key listing"},        {"kvc", "Fingerprints"}, {"kc", "Signature check of keys"},
      {"ke", "Key editing"},        {"kr", "Key removal"},   {"ks", "Key signing"},
      {"krs", "Signature removal"}, {"kd", "Key revocation"}};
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
    what = has('b')                                         ? "Separate signature"
           : args.find("+clearsig=on") != std::string::npos ? "Clear signing"
                                                            : "Signing";
  else
    what = "Decryption";
  const std::string name = text.substr(text.rfind('/') + 1);
  if (!name.empty()) what += (letters == "ka" ? " from " : " of ") + name;
  return "Tavrin - " + what;
}

BatchRun RunBatchAndWait(const std::string& batch, const std::string& semaphore, int show,
                         const win::StartOptions& options,
                         const std::function<bool(const std::vector<ProgramRun>&)>& progress) {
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
      const std::vector<std::string> lines = win::TaskReport(job);
      if (!progress || lines.size() == reported) return;
      reported = lines.size();
      if (progress(ParseJobReport(lines)) && !stopAsked) stopAsked = win::StopTaskAfterCurrent(job);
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
