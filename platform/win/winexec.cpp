// The program starter.
//
// - A ".bat" runs in the command processor `dosbat`, in a console window (a
//   terminal emulator: x-terminal-emulator, else xterm) when there is a
//   display; maximised or minimised as asked. Without a display, and for a
//   minimised job, which has nothing to ask, it runs without a window, its
//   input at end of file so that a PAUSE goes on.
// - "WRITE.EXE" and "NOTEPAD.EXE" start the desktop's word processor and
//   text editor, the first of a short list of well-known programs found.
// - "WINHELP.EXE file" starts the help viewer `winhelp`.
// - Anything else is split like a DOS command line and the program is looked
//   for in the current directory, then along PATH.
// The program's own folder is appended to the PATH of what it starts, so the
// command processor and the batches find the companion `pgp`. A command
// processor is given a report file (DOSBAT_REPORT) in which it names each
// program it could not start; TaskStartFailures reads it.
#include "win.h"

#include "platform/dos/dos.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
  qint64 pid;
  pid_t group;         // its process group, for ending what it leaves running
  std::string batch;   // full path of the batch a command processor runs, if any
  std::string report;  // where that command processor reports what it could not start
  bool inConsole;      // started through a terminal emulator, which may hand it on
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  bool batchSeenRunning = false;
};

std::map<HINSTANCE, Task>& Tasks() {
  static std::map<HINSTANCE, Task> tasks;
  return tasks;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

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

bool IsExecutableFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable();
}

// Looks for a program in the current directory, then along PATH.
QString FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    const QString path = QString::fromStdString(dos::FullPath(name));
    return IsExecutableFile(path) ? path : QString();
  }
  QStringList dirs{QDir::currentPath()};
  dirs += qEnvironmentVariable("PATH").split(':', Qt::SkipEmptyParts);
  for (const QString& dir : dirs) {
    for (const std::string& form : NameForms(name)) {
      const QString path = dir + '/' + QString::fromStdString(form);
      if (IsExecutableFile(path)) return path;
    }
  }
  return QString();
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

QString CompanionProgram(const char* name) {
  const QString beside = QString::fromStdString(win::ProgramFolder()) + '/' + name;
  return IsExecutableFile(beside) ? beside : QStandardPaths::findExecutable(name);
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

QProcessEnvironment ChildEnvironment(const std::string& report) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(kReportVariable);
  if (!report.empty()) env.insert(kReportVariable, QString::fromStdString(report));
  const QString own = QString::fromStdString(win::ProgramFolder());
  const QString path = env.value("PATH");
  if (!path.split(':').contains(own)) env.insert("PATH", path.isEmpty() ? own : path + ':' + own);
  return env;
}

HINSTANCE Start(const QString& program, const QStringList& arguments, bool quietInput,
                const std::string& batch = std::string(), bool inConsole = false) {
  if (program.isEmpty()) return kFileNotFound;
  const std::string report = batch.empty() ? std::string() : NewReportFile();
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setProcessEnvironment(ChildEnvironment(report));
  process.setWorkingDirectory(QDir::currentPath());
  if (quietInput) process.setStandardInputFile(QProcess::nullDevice());
  qint64 pid = 0;
  if (!process.startDetached(&pid)) {
    if (!report.empty()) dos::remove(report);
    return kCannotStart;
  }
  static HINSTANCE next = 32;
  Tasks()[next] = Task{pid, ::getpgid(static_cast<pid_t>(pid)), batch, report, inConsole};
  return next++;
}

template <size_t N>
HINSTANCE StartDesktopProgram(const DesktopProgram (&programs)[N], const QStringList& arguments) {
  for (const DesktopProgram& candidate : programs) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(candidate.name));
    if (path.isEmpty()) continue;
    QStringList all = arguments;
    if (candidate.firstArgument) all.prepend(QString::fromLatin1(candidate.firstArgument));
    return Start(path, all, true);
  }
  return kFileNotFound;
}

bool HaveDisplay() {
  const QString platform = QGuiApplication::platformName();
  return platform == "xcb" || platform == "wayland";
}

// The console window's program and its arguments before the command to run.
QStringList ConsoleCommand(int show, const QString& title) {
  QString terminal = FindFirstProgram({"x-terminal-emulator", "xterm"});
  if (terminal.isEmpty()) return {};
  QStringList command{terminal, "-T", title};
  // xterm (and the Debian alternative pointing at it) can open maximised or iconic.
  if (QFileInfo(terminal).canonicalFilePath().contains("xterm")) {
    if (show == SW_SHOWMAXIMIZED) command << "-maximized";
    if (show == SW_SHOWMINIMIZED) command << "-iconic";
  }
  command << "-e";
  return command;
}

HINSTANCE StartBatch(const std::string& batchName, int show) {
  const std::string batch = dos::FullPath(batchName);
  if (!dos::FindPlainFile(batch)) return kFileNotFound;
  const QString dosbat = CompanionProgram("dosbat");
  if (dosbat.isEmpty()) return kFileNotFound;
  const QString title = QFileInfo(QString::fromStdString(batch)).fileName().toUpper();
  QStringList console;
  if (HaveDisplay() && show != SW_SHOWMINIMIZED && show != SW_HIDE)
    console = ConsoleCommand(show, title);
  // Without a window the command processor is the task itself, so its
  // process tells exactly when the batch has ended: no start-up grace.
  if (console.isEmpty()) return Start(dosbat, {QString::fromStdString(batch)}, true, batch);
  const QString terminal = console.takeFirst();
  return Start(terminal, console << dosbat << QString::fromStdString(batch), false, batch, true);
}

QStringList ToQt(const std::vector<std::string>& words, size_t from) {
  QStringList list;
  for (size_t i = from; i < words.size(); ++i) list << QString::fromStdString(words[i]);
  return list;
}

bool ProcessAlive(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return ::kill(static_cast<pid_t>(pid), 0) == 0;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
         line[close + 2] != 'X';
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
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString()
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

HINSTANCE WinExec(const std::vector<std::string>& words, int show) {
  if (words.empty()) return kFileNotFound;
  const std::string program = Upper(words.front());
  if (EndsWith(program, ".BAT")) return StartBatch(words.front(), show);
  if (program == "WRITE.EXE") return StartDesktopProgram(kWordProcessors, ToQt(words, 1));
  if (program == "NOTEPAD.EXE") return StartDesktopProgram(kTextEditors, ToQt(words, 1));
  if (program == "WINHELP.EXE") return Start(CompanionProgram("winhelp"), ToQt(words, 1), true);
  return Start(FindProgram(words.front()), ToQt(words, 1), true);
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
  return ProcessAlive(t.pid) || starting ? 1 : 0;
}

namespace win {

std::vector<std::string> TaskStartFailures(HINSTANCE instance) {
  const auto task = Tasks().find(instance);
  if (task == Tasks().end() || task->second.report.empty()) return {};
  std::vector<std::string> failures;
  std::ifstream report(task->second.report);
  for (std::string line; std::getline(report, line);) failures.push_back(line);
  return failures;
}

void EndTask(HINSTANCE instance) {
  const auto task = Tasks().find(instance);
  if (task == Tasks().end()) return;
  const pid_t group = task->second.group;
  if (!task->second.report.empty()) dos::remove(task->second.report);
  Tasks().erase(task);
  // The started program leads a session of its own; never signal ours.
  if (group <= 1 || group == ::getpgrp()) return;
  ::kill(-group, SIGHUP);
  ::kill(-group, SIGCONT);
  QTimer::singleShot(std::chrono::seconds(2), [group] { ::kill(-group, SIGKILL); });
}

}  // namespace win
