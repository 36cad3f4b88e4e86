// Start-up time and memory of velk30 beside GPA (the fastest GnuPG front end
// measured here) and a minimal Qt 6 program (the floor for any Qt program),
// each started a few times on a private Xvfb display, in turns: with an
// empty GnuPG home, and with a home of 1,000 keys ("_1000_keys").
//
// Start-up: from just before the program is started to the map of its first
// top-level window, seen as a MapNotify on the display's root window (a
// private display without a window manager, so the program's windows are
// the root's children and nothing else maps there). Memory: the program's
// resident set two seconds after that. Medians are printed.
#include "bench.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 5;
constexpr int kGiveUpMs = 20000;

// ---- The few xcb calls needed, taken from libxcb at run time, so the bench
// needs no X development files.
struct XcbScreen {
  std::uint32_t root;
};
// Returned by value from xcb_setup_roots_iterator, so its size and field order must match libxcb's
// own struct.
struct XcbScreenIterator {
  XcbScreen* data;
  int rem;
  int index;
};
// Mirrors the start of a map event on the wire. The fields after sequence have this meaning only
// once responseType is known to be kMapNotify.
struct XcbEvent {
  std::uint8_t responseType;
  std::uint8_t pad0;
  std::uint16_t sequence;
  std::uint32_t eventWindow;
  std::uint32_t window;
  std::uint8_t overrideRedirect;
};
struct Xcb {
  void* (*connect)(const char*, int*);
  int (*hasError)(void*);
  const void* (*getSetup)(void*);
  XcbScreenIterator (*rootsIterator)(const void*);
  unsigned (*changeAttributes)(void*, std::uint32_t, std::uint32_t, const std::uint32_t*);
  int (*flush)(void*);
  XcbEvent* (*pollEvent)(void*);
  int (*fileDescriptor)(void*);
  void (*disconnect)(void*);
};

// Gives either a complete table or nothing, so callers need not check single pointers. The library
// stays open because the pointers lead into it.
std::optional<Xcb> LoadXcb() {
  void* library = dlopen("libxcb.so.1", RTLD_NOW);
  if (!library) return std::nullopt;
  Xcb xcb{};
  auto take = [library](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
    return function != nullptr;
  };
  const bool all =
      take(xcb.connect, "xcb_connect") && take(xcb.hasError, "xcb_connection_has_error") &&
      take(xcb.getSetup, "xcb_get_setup") && take(xcb.rootsIterator, "xcb_setup_roots_iterator") &&
      take(xcb.changeAttributes, "xcb_change_window_attributes") && take(xcb.flush, "xcb_flush") &&
      take(xcb.pollEvent, "xcb_poll_for_event") &&
      take(xcb.fileDescriptor, "xcb_get_file_descriptor") && take(xcb.disconnect, "xcb_disconnect");
  if (!all) return std::nullopt;
  return xcb;
}

constexpr std::uint32_t kCwEventMask = 2048;
constexpr std::uint32_t kSubstructureNotify = 1u << 19;
constexpr std::uint8_t kMapNotify = 19;

// ---- Processes -------------------------------------------------------------------

pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            const std::string& directory, int keepFd = -1) {
  // The environment and both pointer arrays are built before fork, so the child has no memory to
  // allocate between fork and execve.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  for (const std::string& entry : extraEnv) {
    // The name keeps its '=': for "DISPLAY=:7" it is "DISPLAY=", which removes an inherited
    // DISPLAY entry but not a longer name that merely begins with DISPLAY.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    environment.push_back(entry);
  }
  // These hold pointers into argv and environment, so neither may change from here to execve. Both
  // arrays need the closing null pointer.
  std::vector<char*> args, envp;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // _exit rather than exit, so the child neither runs the bench's exit handlers nor flushes its
    // copy of buffered output.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // Descriptors 3 to 255 inherited from the bench are closed. keepFd stays open under the same
    // number, which Xvfb was given as text on its command line.
    for (int fd = 3; fd < 256; ++fd)
      if (fd != keepFd) close(fd);
    // execve does not search PATH, so argv[0] has to be a path to the program. It returns only on
    // failure.
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// waitpid reaps the killed child, so no zombie is left behind between runs.
void Stop(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The kernel gives VmRSS in kB; stod skips the leading blanks and stops before the unit, so "51200
// kB" becomes 50 MiB. Without such a line the result is 0.
double ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// A private Xvfb; its display number comes back through -displayfd.
struct Display {
  pid_t pid = -1;
  std::string name;
};

std::optional<Display> StartXvfb() {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  int fds[2];
  if (xvfb.isEmpty() || pipe(fds) != 0) return std::nullopt;
  Display display;
  display.pid = Start({xvfb.toStdString(), "-displayfd", std::to_string(fds[1]), "-screen", "0",
                       "1280x1024x24", "-nolisten", "tcp"},
                      {}, "", fds[1]);
  // With the bench's copy of the write end closed, an Xvfb that exits early ends the pipe: poll
  // wakes and read returns 0, instead of waiting out the whole limit.
  close(fds[1]);
  char number[16] = {};
  pollfd ready{fds[0], POLLIN, 0};
  if (poll(&ready, 1, kGiveUpMs) > 0 && read(fds[0], number, sizeof number - 1) > 0) {
    // Xvfb writes a number and a newline, so "7\n" becomes ":7". At most 15 bytes are read into
    // the zeroed array, which keeps it terminated for strcspn.
    display.name = ":" + std::string(number, strcspn(number, "\n"));
  }
  close(fds[0]);
  if (display.name.size() < 2) {
    Stop(display.pid);
    return std::nullopt;
  }
  return display;
}

struct Sample {
  double startupMs;
  double residentMiB;
};

// Starts one program and waits for its first top-level window.
std::optional<Sample> Measure(const Xcb& xcb, const Display& display,
                              const std::vector<std::string>& argv, const std::string& work,
                              const std::string& config) {
  void* connection = xcb.connect(display.name.c_str(), nullptr);
  if (!connection || xcb.hasError(connection)) return std::nullopt;
  const std::uint32_t root = xcb.rootsIterator(xcb.getSetup(connection)).data->root;
  const std::uint32_t mask = kSubstructureNotify;
  // Map events must be selected, and the request flushed out of xcb's buffer, before the program
  // starts; otherwise its first window could appear unseen.
  xcb.changeAttributes(connection, root, kCwEventMask, &mask);
  xcb.flush(connection);

  const Clock::time_point started = Clock::now();
  const pid_t pid =
      Start(argv,
            {"DISPLAY=" + display.name, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + config,
             "GNUPGHOME=" + config + "/gnupg", "QT_ACCESSIBILITY=0"},
            work);
  std::optional<Sample> sample;
  // poll waits at most 100 ms at a time, so the overall limit is checked again even when no event
  // arrives.
  while (!sample && Clock::now() - started < std::chrono::milliseconds(kGiveUpMs)) {
    pollfd ready{xcb.fileDescriptor(connection), POLLIN, 0};
    poll(&ready, 1, 100);
    while (XcbEvent* event = xcb.pollEvent(connection)) {
      // The mask drops the top bit, which marks events sent by another client. Override-redirect
      // windows, such as popups and tooltips, do not count as the program's first window.
      const bool mapped = (event->responseType & 0x7F) == kMapNotify && !event->overrideRedirect;
      std::free(event);
      // Later maps in the same batch are still taken and freed, but only the first one sets the
      // time.
      if (mapped && !sample) {
        sample =
            Sample{std::chrono::duration<double, std::milli>(Clock::now() - started).count(), 0};
      }
    }
  }
  xcb.disconnect(connection);
  if (sample) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    sample->residentMiB = ResidentMiB(pid);
  }
  Stop(pid);
  return sample;
}

// Takes a copy, so the caller's order is kept. Five values give the one at index 2; four, after a
// failed run, give the mean of those at 1 and 2. The list must not be empty.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// startup and resident grow together, one entry each per successful run, so testing startup for
// emptiness covers both.
struct Contender {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> startup, resident;
};

// The contenders started in turns, kRuns times each, with `work` as the
// working directory and `config` as XDG_CONFIG_HOME (its "gnupg" the GnuPG
// home); the figures' names end in `suffix`.
void StartupSet(const Xcb& xcb, const Display& display, const std::string& suffix,
                const std::string& work, const std::string& config) {
  const std::string folder = bench::ProgramFolder();
  std::vector<Contender> contenders = {{"velk30", {folder + "/velk30"}, {}, {}},
                                       {"qtfloor", {folder + "/qtfloor"}, {}, {}}};
  const QString gpa = QStandardPaths::findExecutable(QStringLiteral("gpa"));
  if (!gpa.isEmpty()) contenders.push_back({"gpa", {gpa.toStdString()}, {}, {}});

  for (int run = 0; run < kRuns; ++run) {
    for (Contender& contender : contenders) {
      const std::optional<Sample> sample = Measure(xcb, display, contender.argv, work, config);
      if (!sample) continue;
      contender.startup.push_back(sample->startupMs);
      contender.resident.push_back(sample->residentMiB);
    }
  }

  for (const Contender& contender : contenders) {
    if (contender.startup.empty()) {
      std::printf("startup_%s%s: no window within %d ms\n", contender.name.c_str(), suffix.c_str(),
                  kGiveUpMs);
      continue;
    }
    bench::Report("startup_" + contender.name + suffix + "_ms", Median(contender.startup), "ms");
    bench::Report("resident_" + contender.name + suffix + "_mib", Median(contender.resident),
                  "MiB");
  }
  const auto ratio = [&](const std::string& what, std::size_t a, std::size_t b, bool memory) {
    if (b >= contenders.size() || contenders[a].startup.empty() || contenders[b].startup.empty())
      return;
    const auto& values = [memory](const Contender& c) -> const std::vector<double>& {
      return memory ? c.resident : c.startup;
    };
    bench::Report(what + suffix, Median(values(contenders[a])) / Median(values(contenders[b])),
                  "x");
  };
  ratio("startup_velk30_vs_qtfloor", 0, 1, false);
  ratio("resident_velk30_vs_qtfloor", 0, 1, true);
  ratio("startup_velk30_vs_gpa", 0, 2, false);
  ratio("resident_velk30_vs_gpa", 0, 2, true);
}

}  // namespace

// Once with an empty GnuPG home, once with a home of 1,000 keys (the
// benchmarks' cached key box) and velk30's key listing of them, as
// `pgp -kv` writes it.
VELK30_BENCHMARK(startup) {
  const std::optional<Xcb> xcb = LoadXcb();
  const std::optional<Display> display = xcb ? StartXvfb() : std::nullopt;
  if (!display) {
    std::printf("startup: skipped (no Xvfb or libxcb)\n");
    return;
  }
  {
    QTemporaryDir work, config;
    QDir().mkpath(config.filePath(QStringLiteral("gnupg")));
    // A key listing is present, so velk30 starts no refresh job.
    std::ofstream(work.filePath(QStringLiteral("pgpkeys.tab")).toStdString());
    StartupSet(*xcb, *display, "", work.path().toStdString(), config.path().toStdString());
  }
  QTemporaryDir work, config;
  const QString home = config.filePath(QStringLiteral("gnupg"));
  QDir().mkpath(home);
  QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  std::filesystem::copy_file(bench::KeyBox(1000), home.toStdString() + "/pubring.kbx");
  QProcess listing;
  listing.setProcessEnvironment([&] {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PGPPATH"), home);
    environment.insert(QStringLiteral("GNUPGHOME"), home);
    return environment;
  }());
  listing.setStandardOutputFile(work.filePath(QStringLiteral("pgpkeys.tab")));
  listing.setStandardErrorFile(QProcess::nullDevice());
  listing.start(QString::fromStdString(bench::ProgramFolder() + "/pgp"), {QStringLiteral("-kv")});
  listing.waitForFinished(-1);
  if (QFileInfo(work.filePath(QStringLiteral("pgpkeys.tab"))).size() < 1000 * 40) {
    std::printf("startup_1000_keys: skipped (pgp -kv listed too little)\n");
  } else {
    StartupSet(*xcb, *display, "_1000_keys", work.path().toStdString(),
               config.path().toStdString());
  }
  QProcess::execute(QStringLiteral("gpgconf"), {QStringLiteral("--homedir"), home,
                                                QStringLiteral("--kill"), QStringLiteral("all")});
  Stop(display->pid);
}

// The key rings' picker figures (rings, VELK30_BENCH_KEYS) on the real display
// platform: velk30-bench runs them again on a private Xvfb with the xcb
// platform, where each is taken once the window is painted; the figures'
// names end in "_xcb". Listings of 1,000 and 10,000 keys unless
// VELK30_BENCH_KEYS chooses.
VELK30_BENCHMARK(rings_display) {
  const std::optional<Display> display = StartXvfb();
  if (!display) {
    std::printf("rings_display: skipped (no Xvfb)\n");
    return;
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), QString::fromStdString(display->name));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("QT_ACCESSIBILITY"), QStringLiteral("0"));
  if (!environment.contains(QStringLiteral("VELK30_BENCH_KEYS")))
    environment.insert(QStringLiteral("VELK30_BENCH_KEYS"), QStringLiteral("1000,10000"));
  QProcess rings;
  rings.setProcessEnvironment(environment);
  rings.setProcessChannelMode(QProcess::ForwardedChannels);
  rings.start(QString::fromStdString(bench::ProgramFolder() + "/velk30-bench"),
              {QStringLiteral("rings")});
  rings.waitForFinished(-1);
  Stop(display->pid);
}
