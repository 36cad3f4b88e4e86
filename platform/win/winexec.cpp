// The program starter.
//
// - A ".bat" runs in the command processor `dosbat`, in a console window (a
//   terminal emulator: x-terminal-emulator, else xterm) when there is a
//   display. Without a display, and for a minimised or hidden job, which has
//   nothing to ask, it runs without a window, its input at end of file so
//   that a PAUSE goes on.
// - The console window is sized to its content, never maximised: xterm (and
//   the Debian alternatives that are xterm) opens 100 columns by 30 rows in
//   the desktop's scalable monospaced font ("Monospace" through fontconfig,
//   DejaVu Sans Mono on a plain Debian) at 11 points (fewer columns and rows
//   on a screen without room for them), whole on the screen. The old platform's
//   maximised DOS window gave a full screen of a small bitmap font; a
//   window of that size and a readable font is what a job's few lines need.
//   Its title is the one the runner composes for the job ("Tavrin - Signed
//   encryption of note.txt"). Other terminal emulators get the title and
//   keep their own font and size.
// - "WRITE.EXE" and "NOTEPAD.EXE" start the desktop's word processor and
//   text editor, the first of a short list of well-known programs found.
// - "WINHELP.EXE file" starts the help viewer `winhelp`.
// - Anything else is split like a DOS command line and the program is looked
//   for in the current directory, then along PATH.
// Programs are started with an argument vector (posix_spawn), each in a
// session of its own, in the current directory. The program's own folder is
// appended to the PATH of what it starts, so the command processor and the
// batches find the companion `pgp`; StartOptions add variables and pass
// open descriptors on. A command processor is given a report file
// (DOSBAT_REPORT) in which it notes each program of the batch: started,
// ended with its status, the result line the program stated, or why it
// could not be started; TaskReport reads it.
#include "win.h"

#include "common/ascii.h"
#include "platform/dos/dos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMargins>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>

namespace {

constexpr HINSTANCE kFileNotFound = 2;
constexpr HINSTANCE kCannotStart = 11;

// Some terminal emulators hand the window to a server process and exit at
// once; until the command processor is seen holding its batch, a task whose
// process is gone counts as still starting for this long.
constexpr auto kConsoleStartGrace = std::chrono::seconds(10);

struct Task {
  pid_t pid;           // also its session and process group
  std::string batch;   // full path of the batch a command processor runs, if any
  std::string report;  // where that command processor reports on the batch's programs
  bool inConsole;      // started through a terminal emulator, which may hand it on
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  bool batchSeenRunning = false;
  bool reaped = false;  // it has ended and been waited for
};

std::map<HINSTANCE, Task>& Tasks() {
  static std::map<HINSTANCE, Task> tasks;
  return tasks;
}

// Started programs this one no longer tracks but has not waited for yet.
std::vector<pid_t>& Unreaped() {
  static std::vector<pid_t> pids;
  return pids;
}

// True when `pid`, a child of this program, has ended; it is waited for, so
// no ended program is left behind as a zombie.
bool Reap(pid_t pid) {
  int status = 0;
  const pid_t got = ::waitpid(pid, &status, WNOHANG);
  return got == pid || (got < 0 && errno == ECHILD);
}

void ReapEnded() {
  for (auto& [instance, task] : Tasks())
    if (!task.reaped && Reap(task.pid)) task.reaped = true;
  auto& pids = Unreaped();
  pids.erase(std::remove_if(pids.begin(), pids.end(), Reap), pids.end());
}

std::string Upper(std::string text) { return common::asciiUppered(std::move(text)); }

std::string Lower(std::string text) { return common::asciiLowered(std::move(text)); }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The name as written, then in lower case without a DOS program ending.
std::vector<std::string> NameForms(const std::string& name) {
  std::vector<std::string> forms{name};
  const std::string upper = Upper(name);
  for (const char* ending : {".EXE", ".COM", ".BAT"}) {
    if (EndsWith(upper, ending)) forms.push_back(Lower(name.substr(0, name.size() - 4)));
  }
  return forms;
}

// Names, paths and arguments are carried as the bytes they are, whatever
// they hold: text that is no UTF-8 would not survive a QString.
using Words = std::vector<std::string>;

std::string Bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool IsExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// Looks for a program in the current directory, then along PATH.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    const std::string path = dos::FullPath(name);
    return IsExecutableFile(path) ? path : std::string();
  }
  Words dirs{dos::getcurdir()};
  const char* path = std::getenv("PATH");
  for (std::string rest = path ? path : ""; !rest.empty();) {
    const size_t colon = rest.find(':');
    if (colon != 0) dirs.push_back(rest.substr(0, colon));
    rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
  }
  for (const std::string& dir : dirs) {
    for (const std::string& form : NameForms(name)) {
      const std::string candidate = dir + '/' + form;
      if (IsExecutableFile(candidate)) return candidate;
    }
  }
  return std::string();
}

QString FindFirstProgram(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!path.isEmpty()) return path;
  }
  return QString();
}

// Well-known desktop programs, in order of preference, with the argument
// that selects the right application of a suite.
struct DesktopProgram {
  const char* name;
  const char* firstArgument;
};
constexpr DesktopProgram kWordProcessors[] = {{"lowriter", nullptr},
                                              {"libreoffice", "--writer"},
                                              {"abiword", nullptr},
                                              {"calligrawords", nullptr}};
constexpr DesktopProgram kTextEditors[] = {
    {"gnome-text-editor", nullptr}, {"gedit", nullptr}, {"kate", nullptr}, {"kwrite", nullptr},
    {"mousepad", nullptr},          {"pluma", nullptr}, {"xed", nullptr},  {"featherpad", nullptr},
    {"leafpad", nullptr},           {"geany", nullptr}, {"xedit", nullptr}};

std::string CompanionProgram(const char* name) {
  const std::string beside = win::ProgramFolder() + '/' + name;
  return IsExecutableFile(beside) ? beside : Bytes(QStandardPaths::findExecutable(name));
}

// The command processor appends each program it could not start to the
// file named by DOSBAT_REPORT. Those files live in a private folder of this
// process, removed when it ends.
constexpr const char* kReportVariable = "DOSBAT_REPORT";

std::string NewReportFile() {
  static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/velk30-XXXXXX"));
  static unsigned count = 0;
  if (!folder.isValid()) return std::string();
  const std::string report =
      folder.filePath(QStringLiteral("report-%1").arg(++count)).toStdString();
  return dos::CreateEmptyFile(report) ? report : std::string();
}

// Sets `name` to `value` in an environment of "NAME=value" entries.
void SetVariable(Words& entries, const std::string& name, const std::string& value) {
  const std::string prefix = name + '=';
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const std::string& entry) {
    return entry.compare(0, prefix.size(), prefix) == 0;
  });
  if (found == entries.end())
    entries.push_back(prefix + value);
  else
    *found = prefix + value;
}

Words ChildEnvironment(const std::string& report, const win::StartOptions& options) {
  Words entries;
  const std::string reportPrefix = std::string(kReportVariable) + '=';
  for (char** entry = environ; entry && *entry; ++entry)
    if (std::string(*entry).compare(0, reportPrefix.size(), reportPrefix) != 0)
      entries.push_back(*entry);
  if (!report.empty()) SetVariable(entries, kReportVariable, report);
  const std::string own = win::ProgramFolder();
  const char* pathValue = std::getenv("PATH");
  const std::string path = pathValue ? pathValue : "";
  if ((':' + path + ':').find(':' + own + ':') == std::string::npos)
    SetVariable(entries, "PATH", path.empty() ? own : path + ':' + own);
  for (const auto& [name, value] : options.environment) SetVariable(entries, name, value);
  return entries;
}

std::vector<char*> NullTerminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `program` (a full path) in a session of its own, in the current
// directory, with the signals this program handles or ignores back at
// their defaults.
pid_t Spawn(const Words& command, bool quietInput, const Words& environment,
            const win::StartOptions& options, int* error) {
  Words argv = command;
  Words envv = environment;
  const auto argp = NullTerminated(argv);
  const auto envp = NullTerminated(envv);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string directory = dos::getcurdir();
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  if (quietInput)
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The same number on both sides clears close-on-exec for the child only.
  for (const int fd : options.descriptors) posix_spawn_file_actions_adddup2(&actions, fd, fd);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  ::sigemptyset(&none);
  ::sigemptyset(&defaults);
  for (const int signal : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU})
    ::sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  *error =
      ::posix_spawn(&pid, argv.front().c_str(), &actions, &attributes, argp.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return *error == 0 ? pid : -1;
}

// Starts `command`: the program (a full path; empty when none was found)
// and its arguments.
HINSTANCE Start(const Words& command, bool quietInput, const win::StartOptions& options = {},
                const std::string& batch = std::string(), bool inConsole = false) {
  if (command.empty() || command.front().empty()) return kFileNotFound;
  ReapEnded();
  const std::string report = batch.empty() ? std::string() : NewReportFile();
  int error = 0;
  const pid_t pid = Spawn(command, quietInput, ChildEnvironment(report, options), options, &error);
  if (pid < 0) {
    if (!report.empty()) dos::remove(report);
    return error == ENOENT ? kFileNotFound : kCannotStart;
  }
  static HINSTANCE next = 32;
  Tasks()[next] = Task{pid, batch, report, inConsole};
  return next++;
}

template <size_t N>
HINSTANCE StartDesktopProgram(const DesktopProgram (&programs)[N], const Words& arguments,
                              const win::StartOptions& options) {
  for (const DesktopProgram& candidate : programs) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(candidate.name));
    if (path.isEmpty()) continue;
    Words all{Bytes(path)};
    if (candidate.firstArgument) all.push_back(candidate.firstArgument);
    all.insert(all.end(), arguments.begin(), arguments.end());
    return Start(all, true, options);
  }
  return kFileNotFound;
}

bool HaveDisplay() {
  const QString platform = QGuiApplication::platformName();
  return platform == "xcb" || platform == "wayland";
}

// xterm's geometry: 100 columns by 30 rows of Monospace at 11 points, fewer
// where the screen has no room for them, placed in the middle of the
// screen's free area so that the whole window, title bar included, lies on
// it. xterm scales its points by the display's resolution (the Xft.dpi
// resource aside), so the cell is measured at that resolution.
QString ConsoleGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return QStringLiteral("100x30");
  const double dpi = screen->physicalDotsPerInchY() > 0 ? screen->physicalDotsPerInchY() : 96.0;
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPointSizeF(11.0 * dpi / std::max(1.0, screen->logicalDotsPerInchY()));
  const QFontMetricsF metrics(font);
  const int cellWidth = std::max(1, static_cast<int>(std::ceil(metrics.maxWidth())));
  const int cellHeight = std::max(1, static_cast<int>(std::ceil(metrics.height())));
  const QMargins frame(12, 36, 12, 12);  // the window manager's frame and xterm's border, at most
  const QRect available = screen->availableGeometry();
  const QSize room = available.size().shrunkBy(frame);
  const int columns = std::clamp(room.width() / cellWidth, 20, 100);
  const int rows = std::clamp(room.height() / cellHeight, 5, 30);
  const QSize whole = QSize(columns * cellWidth, rows * cellHeight).grownBy(frame);
  const int x = available.left() + std::max(0, (available.width() - whole.width()) / 2);
  const int y = available.top() + std::max(0, (available.height() - whole.height()) / 2);
  return QStringLiteral("%1x%2+%3+%4").arg(columns).arg(rows).arg(x).arg(y);
}

// The console window's program and its arguments before the command to run.
QStringList ConsoleCommand(const QString& title) {
  QString terminal = FindFirstProgram({"x-terminal-emulator", "xterm"});
  if (terminal.isEmpty()) return {};
  QStringList command{terminal, "-T", title};
  // xterm (and the Debian alternatives that run it, such as lxterm): the
  // desktop's scalable monospaced font and a window sized to a job's output.
  if (QFileInfo(terminal).canonicalFilePath().contains("xterm"))
    command << "-fa"
            << "Monospace"
            << "-fs"
            << "11"
            << "-geometry" << ConsoleGeometry();
  command << "-e";
  return command;
}

}  // namespace

std::string win::WhyNoConsoleWindow() {
  if (!HaveDisplay() || !ConsoleCommand(QString()).isEmpty()) return std::string();
  return "PGP's window needs a terminal program, and none was found on PATH "
         "(x-terminal-emulator or xterm). Install one, for instance xterm with "
         "\"sudo apt install xterm\", then try again";
}

namespace {

// Control characters would reach the window manager as they are.
QString PrintableTitle(const std::string& title) {
  QString printable = QString::fromStdString(title);
  for (QChar& c : printable)
    if (c.category() == QChar::Other_Control) c = QChar(' ');
  return printable;
}

HINSTANCE StartBatch(const std::string& batchName, int show, const win::StartOptions& options) {
  const std::string batch = dos::FullPath(batchName);
  if (!dos::FindPlainFile(batch)) return kFileNotFound;
  const std::string dosbat = CompanionProgram("dosbat");
  if (dosbat.empty()) return kFileNotFound;
  const QString title = options.title.empty()
                            ? QFileInfo(QString::fromStdString(batch)).fileName().toUpper()
                            : PrintableTitle(options.title);
  Words processor{dosbat};
  processor.insert(processor.end(), options.processorOptions.begin(),
                   options.processorOptions.end());
  processor.push_back(batch);
  QStringList console;
  if (HaveDisplay() && show != SW_SHOWMINIMIZED && show != SW_HIDE) {
    console = ConsoleCommand(title);
    // Without its window the batch could ask nothing: it is not started.
    if (console.isEmpty()) return kFileNotFound;
  }
  // Without a window the command processor is the task itself, so its
  // process tells exactly when the batch has ended: no start-up grace.
  if (console.isEmpty()) return Start(processor, true, options, batch);
  Words command{Bytes(console.takeFirst())};
  for (const QString& word : console) command.push_back(word.toStdString());
  command.insert(command.end(), processor.begin(), processor.end());
  return Start(command, false, options, batch, true);
}

bool ProcessAlive(Task& task) {
  if (!task.reaped && Reap(task.pid)) task.reaped = true;
  return !task.reaped;
}

// The command processor holds a shared lock on its batch while it runs.
bool BatchLocked(const std::string& batch) {
  const int fd = ::open(batch.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

}  // namespace

namespace win {

namespace {
std::string& ProgramFolderOverride() {
  static std::string folder;
  return folder;
}
}  // namespace

std::string ProgramFolder() {
  if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
  return QCoreApplication::instance() ? Bytes(QCoreApplication::applicationDirPath())
                                      : std::string(".");
}

void SetProgramFolder(const std::string& folder) { ProgramFolderOverride() = folder; }

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : commandLine) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

}  // namespace win

HINSTANCE WinExec(const std::string& commandLine, int show) {
  return WinExec(win::SplitCommandLine(commandLine), show);
}

HINSTANCE WinExec(const std::vector<std::string>& words, int show,
                  const win::StartOptions& options) {
  if (words.empty()) return kFileNotFound;
  const std::string program = Upper(words.front());
  if (EndsWith(program, ".BAT")) return StartBatch(words.front(), show, options);
  const Words arguments(words.begin() + 1, words.end());
  if (program == "WRITE.EXE") return StartDesktopProgram(kWordProcessors, arguments, options);
  if (program == "NOTEPAD.EXE") return StartDesktopProgram(kTextEditors, arguments, options);
  Words command{program == "WINHELP.EXE" ? CompanionProgram("winhelp")
                                         : FindProgram(words.front())};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return Start(command, true, options);
}

int GetModuleUsage(HINSTANCE instance) {
  const auto task = Tasks().find(instance);
  if (task == Tasks().end()) return 0;
  Task& t = task->second;
  if (!t.batch.empty() && BatchLocked(t.batch)) {
    t.batchSeenRunning = true;
    return 1;
  }
  const bool starting = t.inConsole && !t.batchSeenRunning &&
                        std::chrono::steady_clock::now() - t.started < kConsoleStartGrace;
  return ProcessAlive(t) || starting ? 1 : 0;
}

namespace win {

std::vector<std::string> TaskReport(HINSTANCE instance) {
  const auto task = Tasks().find(instance);
  if (task == Tasks().end() || task->second.report.empty()) return {};
  std::vector<std::string> lines;
  std::ifstream report(task->second.report);
  for (std::string line; std::getline(report, line);) lines.push_back(line);
  return lines;
}

bool StopTaskAfterCurrent(HINSTANCE instance) {
  const auto task = Tasks().find(instance);
  if (task == Tasks().end() || task->second.batch.empty() || task->second.inConsole ||
      !ProcessAlive(task->second))
    return false;
  return ::kill(task->second.pid, SIGUSR1) == 0;
}

void EndTask(HINSTANCE instance) {
  const auto task = Tasks().find(instance);
  if (task == Tasks().end()) return;
  // The started program leads a session and process group of its own.
  const pid_t group = task->second.pid;
  const bool reaped = task->second.reaped;
  if (!task->second.report.empty()) dos::remove(task->second.report);
  Tasks().erase(task);
  if (!reaped) Unreaped().push_back(group);
  if (group <= 1 || group == ::getpgrp()) return;
  ::kill(-group, SIGHUP);
  ::kill(-group, SIGCONT);
  QTimer::singleShot(std::chrono::seconds(2), [group] {
    ::kill(-group, SIGKILL);
    ReapEnded();
  });
}

}  // namespace win
