// The console window (xterm) closed by the user at each point of a job, as
// xkill closes it: the runner's wait ends, every program the job started
// ends with it, the semaphore is gone, the user is told, and no file is
// left half-written.
#include "e2e.h"

#include "runner/myfuncs.h"
#include "settings/settings.h"

#include <QGuiApplication>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace e2e {
namespace {

std::string ProcFile(pid_t pid, const char* name) {
  return ReadFile("/proc/" + std::to_string(pid) + "/" + name);
}

// The parent and state of a process, from /proc/PID/stat.
bool ParentAndState(pid_t pid, pid_t& parent, char& state) {
  const std::string stat = ProcFile(pid, "stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(stat.substr(close + 1));
  return static_cast<bool>(rest >> state >> parent);
}

bool Alive(pid_t pid) {
  pid_t parent = 0;
  char state = 0;
  return ::kill(pid, 0) == 0 && ParentAndState(pid, parent, state) && state != 'Z';
}

// Every process below `root`: its children, theirs, and so on.
std::vector<pid_t> Descendants(pid_t root) {
  std::vector<pid_t> found{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
      pid_t parent = 0;
      char state = 0;
      if (pid <= 0 || std::find(found.begin(), found.end(), pid) != found.end() ||
          !ParentAndState(pid, parent, state))
        continue;
      if (std::find(found.begin(), found.end(), parent) != found.end()) {
        found.push_back(pid);
        grew = true;
      }
    }
  }
  return found;
}

std::string Name(pid_t pid) {
  std::string name = ProcFile(pid, "comm");
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::vector<pid_t> Named(const std::vector<pid_t>& processes, const std::string& name) {
  std::vector<pid_t> named;
  for (const pid_t pid : processes)
    if (Name(pid) == name) named.push_back(pid);
  return named;
}

// Waiting for input: in read(2) or poll(2) (syscalls 0 and 7 on this
// machine), with no child still running (a gpg that has ended may wait to
// be reaped).
bool WaitsForTheUser(pid_t pid, const std::vector<pid_t>& job) {
  for (const pid_t other : job) {
    pid_t parent = 0;
    char state = 0;
    if (ParentAndState(other, parent, state) && parent == pid && state != 'Z') return false;
  }
  const std::string call = ProcFile(pid, "syscall");
  return call.rfind("0 ", 0) == 0 || call.rfind("7 ", 0) == 0;
}

// pgp asks for a pass phrase on its terminal itself, with echo off.
bool AsksForAPassPhrase(const std::vector<pid_t>& job) {
  for (const pid_t pid : Named(job, "pgp")) {
    const int terminal = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(),
                                O_RDONLY | O_NOCTTY | O_NONBLOCK);
    if (terminal < 0) continue;
    termios mode{};
    const bool asking = ::tcgetattr(terminal, &mode) == 0 && (mode.c_lflag & ECHO) == 0;
    ::close(terminal);
    if (asking) return true;
  }
  return false;
}

QString Xdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start(QStringLiteral("xdotool"), arguments);
  xdotool.waitForFinished(10000);
  return QString::fromUtf8(xdotool.readAllStandardOutput()).trimmed();
}

struct ClosePoint {
  const char* name;
  std::string switches, userIds;
  bool passPhraseGiven = true;  // else pgp asks for it in the window
  bool oldOutput = false;       // the ciphertext exists: pgp asks to overwrite it
  // When the job, as its processes and files stand, has reached the point.
  std::function<bool(const std::vector<pid_t>& job, const fs::path& ciphertext)> reached;
};

void PrintTo(const ClosePoint& point, std::ostream* out) { *out << point.name; }

class ConsoleClosed : public EndToEnd, public testing::WithParamInterface<ClosePoint> {};

TEST_P(ConsoleClosed, EndsTheJobAndTheWaitAndSaysSo) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "needs an X display";
  const ClosePoint& point = GetParam();
  if (!point.passPhraseGiven) ::unsetenv("PGPPASS");
  const std::string old = "the old ciphertext";
  if (point.oldOutput) std::ofstream(encrypted_, std::ios::binary) << old;
  std::vector<std::string> messages;
  win::SetMessageBoxHook([&](const win::MessageBoxCall& call) {
    messages.push_back(call.text);
    return IDOK;
  });

  std::vector<pid_t> job;
  bool reached = false;
  int polls = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!job.empty()) return;
    const pid_t terminal = static_cast<pid_t>(
        Xdotool({"search", "--name", "^Tavrin - ", "getwindowpid"}).section('\n', 0, 0).toInt());
    if (terminal <= 0) return;
    const std::vector<pid_t> processes = Descendants(terminal);
    reached = point.reached(processes, encrypted_);
    // A job that never gets there is closed all the same, so the test ends.
    if (!reached && ++polls < 600) return;
    job = processes;
    Xdotool({"search", "--name", "^Tavrin - ", "windowkill"});
  });
  watch.start(100);
  MyPGPExec(point.switches, plaintext_.string(), point.userIds, 0, 0, 0, 0, 0, 0, 0);
  watch.stop();

  EXPECT_TRUE(reached) << "the job never reached the point";
  ASSERT_FALSE(job.empty()) << "the console window never showed";
  EXPECT_EQ(messages,
            std::vector<std::string>{"The PGP window closed before the job was finished."});
  EXPECT_FALSE(fs::exists(gnupgHome_ / kSemaphoreFile));
  EXPECT_FALSE(win::IsJobRunning());
  // The runner ends what is left of the job, by hang-up and then by force.
  for (int i = 0; i < 100 && std::any_of(job.begin(), job.end(), Alive); ++i) QThread::msleep(100);
  for (const pid_t pid : job) EXPECT_FALSE(Alive(pid)) << pid << " " << Name(pid);
  EXPECT_EQ(ReadFile(plaintext_), kPlaintext);
  if (point.oldOutput) {
    EXPECT_EQ(ReadFile(encrypted_), old);
  } else if (std::string(point.name) != "at_the_pause") {
    EXPECT_FALSE(fs::exists(encrypted_));
  }
  for (const auto& entry : fs::directory_iterator(encrypted_.parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
  ::setenv("PGPPASS", kPassPhrase, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Points, ConsoleClosed,
    testing::Values(ClosePoint{"as_soon_as_the_window_is_there", " -es ", "Bob -u Alice", true,
                               false,
                               [](const std::vector<pid_t>&, const fs::path&) { return true; }},
                    ClosePoint{"at_the_pass_phrase_prompt", " -c ", "", false, false,
                               [](const std::vector<pid_t>& job, const fs::path&) {
                                 return AsksForAPassPhrase(job);
                               }},
                    ClosePoint{"at_the_overwrite_question", " -es ", "Bob -u Alice", true, true,
                               [](const std::vector<pid_t>& job, const fs::path&) {
                                 const std::vector<pid_t> pgp = Named(job, "pgp");
                                 return pgp.size() == 1 && WaitsForTheUser(pgp.front(), job);
                               }},
                    ClosePoint{"at_the_pause", " -es ", "Bob -u Alice", true, false,
                               [](const std::vector<pid_t>& job, const fs::path& ciphertext) {
                                 return fs::exists(ciphertext) && Named(job, "pgp").empty() &&
                                        !Named(job, "dosbat").empty();
                               }}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace e2e
