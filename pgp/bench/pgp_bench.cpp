// pgp-bench: pgp beside plain gpg doing the same work, on key rings of 1,000
// and 5,000 keys, and encryption to a name and to a key ID on rings of
// 10,000 and 50,000 keys, printed as "name: value" lines.
//
// For each figure both programs run once to warm up, then in turns (pgp,
// gpg, pgp, ...). Each prints its median wall time in seconds with the
// range (min-max), its median CPU time (the program's and its children's),
// the mean CPU time gpg-agent spent meanwhile (counted in clock ticks, so
// only a mean over the rounds says something), and the ratios of wall and
// CPU time taken pair by pair (each pgp run over the gpg run of its round):
// median and range. The 1 KB figures take milliseconds, so they run 31
// rounds, enough for a steady median on a shared machine; the large ones
// --runs rounds (7 by default).
// A 1 KB figure also runs gpg through pgp-bench-floor in the same turns
// (NAME_floor_*, and NAME_floor_ratio: pgp beside it): a program that only
// starts gpg and waits for it, the least that any program pays which runs
// gpg. For a key nobody trusted has certified, gpg judges it as a user runs
// it, asks whether to use it and reads "y" (--command-fd), the work pgp does
// with PGP's question answered (+force, or "y" typed); conventional
// encryption runs with --no-symkey-cache, as pgp keeps it out of the agent.
//
//   kv_<ring>                   pgp -kv               gpg --list-keys
//   kv_colons_<ring>            pgp -kv               gpg's colon listing, what a
//                                                     program reading it pays
//   e_keyid_1k_<ring>           pgp -e f 0x12345678   gpg -e -r 0x12345678 f
//                               (one's own key, by the key ID as the recipient
//                               picker writes it: "0x" and eight digits)
//   e_name_1k_<ring>            pgp -e f bench@...    gpg -e -r bench@... f
//   e_imported_force_1k_<ring>  pgp -e +force f 0xID  gpg -e -r 0xID f
//                               (a correspondent's imported key nobody has
//                               certified, the last of the ring)
//   e_imported_name_force_1k_<ring>   the same by name
//   e_imported_asked_1k_<ring>  the same on a terminal, "y" typed at PGP's question
//   es_1k_<ring>                pgp -es f 0xID -u bench   gpg -se -r 0xID -u bench f
//   es_imported_force_1k_<ring> the same to the imported key
//   s_1k_<ring>                 pgp -s f -u bench     gpg -s -u bench f (a key with
//                               a pass phrase: its S2K cost)
//   s_nopass_1k_<ring>          the same with a key without a pass phrase
//   c_1k_<ring>                 pgp -c f -z ...       gpg -c --passphrase ... f
//   decrypt_1k_<ring>           pgp f.pgp -o out      gpg -d -o out f.gpg (signed;
//                               to the key with a pass phrase)
//   decrypt_nopass_1k_<ring>    the same to the key without one
//   verify_1k_<ring>            pgp f.sig             gpg --verify f.sig f
//   e_keyid_1k_10000, e_name_1k_10000, e_keyid_1k_50000, e_name_1k_50000
//                               the two -e figures on the large rings
//                               (--no-large-rings leaves them out,
//                               --large-rings-only the rest)
//   es_100mb, decrypt_100mb     the same for 100 MB, on the 5,000-key ring
//   es_1gb, decrypt_1gb         and for 1 GB when the disk has room for it
//                               (--no-gigabyte leaves them out)
//
// The rings are made once, without pass phrases, and kept in
// $XDG_CACHE_HOME/velk30-bench (else ~/.cache/velk30-bench): keys that can
// receive encryption, four in five ed25519 with a cv25519 encryption
// subkey and one in five RSA-2048 with an RSA-2048 subkey, one in ten with
// a second user ID, one in twenty certified by another key of the ring.
// Each ring is imported into a fresh home, and one's own keys (one with a
// pass phrase, one without) are made after it, so they stand last in the
// ring, where a search ends. The large rings are key boxes of ed25519 keys
// that scripts/make-keyring.sh makes once into the same cache (gpg in
// several homes at once, the key blobs put together), copied into the fresh
// home rather than imported, which would take gpg minutes.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const passPhrase = "bench pass phrase";
const char* const benchUserId = "Bench <bench@example.org>";
const char* const quickUserId = "Quick <quick@example.org>";
fs::path home, work, pgpProgram, floorProgram;
int rounds = 7;

// One run: its wall time, its CPU time (its own and its children's) and
// what the home's gpg-agent spent meanwhile, in seconds.
struct Sample {
  double wall = 0, cpu = 0, agent = 0;
};

// The CPU time gpg-agent of the home has used so far, in seconds (all its
// threads, from the scheduler's own count in nanoseconds); 0 when none runs.
double agentCpu() {
  static pid_t agent = 0;
  static fs::path agentHome;
  if (agentHome != home || (agent && !fs::exists("/proc/" + std::to_string(agent)))) {
    agent = 0;
    agentHome = home;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
      std::ifstream cmdline(entry.path() / "cmdline");
      std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      std::replace(text.begin(), text.end(), '\0', ' ');
      if (text.rfind("gpg-agent ", 0) == 0 &&
          text.find(" " + home.string() + " ") != std::string::npos) {
        agent = static_cast<pid_t>(std::atol(entry.path().filename().c_str()));
        break;
      }
    }
  }
  if (!agent) return 0;
  // utime and stime of the whole process (threads that ended included), the
  // 14th and 15th fields, after the command name in parentheses.
  std::ifstream stat("/proc/" + std::to_string(agent) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i >= 14) ticks += std::atof(field.c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double cpuOf(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
         usage.ru_stime.tv_usec / 1e6;
}

void childEnvironment(const fs::path& homeDir, bool withPass) {
  if (chdir(work.c_str()) != 0) _exit(127);
  setenv("PGPPATH", homeDir.c_str(), 1);
  unsetenv("GNUPGHOME");
  if (withPass)
    setenv("PGPPASS", passPhrase, 1);
  else
    unsetenv("PGPPASS");
}

[[noreturn]] void exec(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Runs a program in the work directory, standard streams on /dev/null; its
// exit code, and what it cost when sample is given.
int run(const std::vector<std::string>& argv, const fs::path& homeDir = home, bool withPass = false,
        Sample* sample = nullptr) {
  const double agentBefore = sample ? agentCpu() : 0;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    // gpg judging a key itself reads its answer ("y") on standard input.
    const bool answers = std::find(argv.begin(), argv.end(), "--command-fd") != argv.end();
    const int input = answers ? open((work / "yes.txt").c_str(), O_RDONLY) : null;
    dup2(input, 0);
    dup2(null, 1);
    dup2(null, 2);
    childEnvironment(homeDir, withPass);
    exec(argv);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (sample) {
    sample->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample->cpu = cpuOf(usage);
    sample->agent = agentCpu() - agentBefore;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same on a terminal of its own, where `answer` is typed once `prompt`
// is shown (PGP's question).
int runOnTerminal(const std::vector<std::string>& argv, const std::string& prompt,
                  const std::string& answer, Sample* sample) {
  const double agentBefore = agentCpu();
  const auto start = std::chrono::steady_clock::now();
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    childEnvironment(home, true);
    exec(argv);
  }
  std::string shown;
  bool answered = false;
  for (char buffer[4096];;) {
    pollfd p{terminal, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, static_cast<size_t>(n));
    if (!answered && shown.find(prompt) != std::string::npos) {
      answered = write(terminal, answer.data(), answer.size()) == ssize_t(answer.size());
    }
  }
  int status = 0;
  rusage usage{};
  if (!answered) kill(pid, SIGKILL);  // the question never came: no figure
  wait4(pid, &status, 0, &usage);
  close(terminal);
  sample->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sample->cpu = cpuOf(usage);
  sample->agent = agentCpu() - agentBefore;
  return answered && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// gpg as the figures run it: with the counts of introducers pgp gives gpg
// (PGP 2.6's), the same work; with gpg's own counts every turn from one to
// the other would have gpg check its whole trust database again.
std::vector<std::string> gpgIn(const fs::path& homeDir, std::vector<std::string> args) {
  args.insert(args.begin(),
              {"gpg", "--homedir", homeDir.string(), "--batch", "--yes", "--pinentry-mode",
               "loopback", "--passphrase", passPhrase, "--marginals-needed", "2",
               "--completes-needed", "1", "--max-cert-depth", "4"});
  return args;
}

std::vector<std::string> gpg(std::vector<std::string> args) { return gpgIn(home, std::move(args)); }

// gpg judging a key nobody trusted has certified and asking whether to use
// it, as a user runs it, with "y" as the answer (pgp's question answered).
std::vector<std::string> gpgAsking(std::vector<std::string> args) {
  std::vector<std::string> argv = gpg(std::move(args));
  *std::find(argv.begin(), argv.end(), "--batch") = "--no-tty";
  argv.insert(argv.begin() + 1, {"--command-fd", "0"});
  return argv;
}

std::vector<std::string> pgp(std::vector<std::string> args) {
  args.insert(args.begin(), pgpProgram.string());
  return args;
}

void check(int code, const std::string& what) {
  if (code != 0) {
    std::fprintf(stderr, "pgp-bench: %s failed (exit %d)\n", what.c_str(), code);
    std::exit(1);
  }
}

std::string described(const std::vector<std::string>& argv) {
  std::string text;
  for (const std::string& arg : argv) text += (text.empty() ? "" : " ") + arg;
  return text;
}

Sample measured(const std::vector<std::string>& argv, bool withPass) {
  Sample sample;
  check(run(argv, home, withPass, &sample), described(argv));
  return sample;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A figure: its median and range, with `decimals` digits.
void printFigure(const std::string& name, std::vector<double> values, int decimals) {
  const auto [least, most] = std::minmax_element(values.begin(), values.end());
  std::printf("%s: %.*f (%.*f-%.*f)\n", name.c_str(), decimals, median(values), decimals, *least,
              decimals, *most);
}

// Each pgp run over the other program's run of the same round.
std::vector<double> pairRatios(const std::vector<Sample>& pgpRuns,
                               const std::vector<Sample>& otherRuns, double Sample::*what) {
  std::vector<double> ratios;
  for (size_t i = 0; i < pgpRuns.size(); ++i)
    ratios.push_back(pgpRuns[i].*what / std::max(otherRuns[i].*what, 1e-9));
  return ratios;
}

void printRuns(const std::string& name, const std::vector<Sample>& runs) {
  std::vector<double> wall, cpu;
  double agent = 0;
  for (const Sample& sample : runs) {
    wall.push_back(sample.wall);
    cpu.push_back(sample.cpu);
    agent += sample.agent;
  }
  printFigure(name + "_s", wall, 4);
  printFigure(name + "_cpu_s", cpu, 4);
  // The agent's time is counted in clock ticks: a mean over the rounds.
  std::printf("%s_agent_cpu_s: %.4f\n", name.c_str(), agent / static_cast<double>(runs.size()));
}

void printRatios(const std::string& name, const std::vector<Sample>& pgpRuns,
                 const std::vector<Sample>& otherRuns) {
  printFigure(name + "_ratio", pairRatios(pgpRuns, otherRuns, &Sample::wall), 2);
  printFigure(name + "_cpu_ratio", pairRatios(pgpRuns, otherRuns, &Sample::cpu), 2);
}

// How pgp is run for a figure: plainly, or on a terminal where an answer
// is typed at a question.
struct PgpRun {
  std::vector<std::string> args;
  std::string prompt, answer;  // none: no terminal
  std::string output = {};     // removed before each run: no question about replacing it
};

// One figure: a warm-up of each, then pgp, gpg (and gpg started by the
// floor program) in turns.
void compare(const std::string& name, const PgpRun& pgpRun, const std::vector<std::string>& gpgArgs,
             int runs, bool withFloor, bool gpgAsks = false) {
  const std::vector<std::string> plain = gpgAsks ? gpgAsking(gpgArgs) : gpg(gpgArgs);
  std::vector<std::string> floorArgs = {floorProgram.string()};
  floorArgs.insert(floorArgs.end(), plain.begin(), plain.end());
  std::vector<Sample> pgpRuns, gpgRuns, floorRuns;
  for (int i = -1; i < runs; ++i) {  // -1: the warm-up
    Sample p;
    if (pgpRun.prompt.empty()) {
      p = measured(pgp(pgpRun.args), true);
    } else {
      if (!pgpRun.output.empty()) fs::remove(work / pgpRun.output);
      check(runOnTerminal(pgp(pgpRun.args), pgpRun.prompt, pgpRun.answer, &p),
            described(pgpRun.args) + " on a terminal");
    }
    const Sample g = measured(plain, false);
    const Sample f = withFloor ? measured(floorArgs, false) : Sample();
    if (i < 0) continue;
    pgpRuns.push_back(p);
    gpgRuns.push_back(g);
    floorRuns.push_back(f);
  }
  printRuns(name + "_pgp", pgpRuns);
  printRuns(name + "_gpg", gpgRuns);
  printRatios(name, pgpRuns, gpgRuns);
  if (withFloor) {
    printRuns(name + "_floor", floorRuns);
    printRatios(name + "_floor", pgpRuns, floorRuns);
  }
  std::fflush(stdout);
}

// A 1 KB figure: many rounds, and the floor beside.
void compareSmall(const std::string& name, const PgpRun& pgpRun,
                  const std::vector<std::string>& gpgArgs, bool gpgAsks = false) {
  compare(name, pgpRun, gpgArgs, 31, true, gpgAsks);
}

void makeFile(const fs::path& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 16, '\0');
  unsigned state = 12345;
  for (size_t done = 0; done < size; done += block.size()) {
    for (char& c : block) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
  }
}

fs::path cacheDir() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* user = std::getenv("HOME");
  return (cache && *cache ? fs::path(cache) : fs::path(user ? user : "/tmp") / ".cache") /
         "velk30-bench";
}

std::string member(int i) { return "member" + std::to_string(i) + "@ring.example"; }

// The parameters of gpg --generate-key for members first to last - 1:
// four in five ed25519 with a cv25519 encryption subkey, one in five
// RSA-2048 with an RSA-2048 subkey.
std::string memberParameters(int first, int last) {
  std::ostringstream parameters;
  for (int i = first; i < last; ++i) {
    if (i % 5 == 4)
      parameters << "Key-Type: RSA\nKey-Length: 2048\nKey-Usage: sign\n"
                    "Subkey-Type: RSA\nSubkey-Length: 2048\nSubkey-Usage: encrypt\n";
    else
      parameters << "Key-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign\n"
                    "Subkey-Type: ecdh\nSubkey-Curve: cv25519\nSubkey-Usage: encrypt\n";
    parameters << "Name-Real: Member " << i << "\nName-Email: " << member(i)
               << "\nExpire-Date: 0\n%no-protection\n%commit\n";
  }
  return parameters.str();
}

// Runs the programs at once, one a process; true when all succeeded.
bool runTogether(const std::vector<std::vector<std::string>>& programs, const fs::path& homeDir) {
  std::vector<pid_t> pids;
  for (const std::vector<std::string>& argv : programs) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      childEnvironment(homeDir, false);
      exec(argv);
    }
    pids.push_back(pid);
  }
  bool ok = true;
  for (const pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

// Makes the 5,000 members (the first 1,000 are the smaller ring), in four
// homes at once, into one home: then one in ten gets a second user ID and
// one in twenty is certified by the ring's introducer.
void makeRings(const fs::path& dir) {
  constexpr int makers = 4, total = 5000;
  char pattern[] = "/tmp/pgp-bench-keys-XXXXXX";
  const fs::path base = mkdtemp(pattern);
  std::fprintf(stderr, "pgp-bench: making %d keys once, into %s (a few minutes)\n", total,
               dir.c_str());
  std::vector<fs::path> homes;
  std::vector<std::vector<std::string>> generate;
  for (int m = 0; m < makers; ++m) {
    homes.push_back(base / ("maker" + std::to_string(m)));
    fs::create_directories(homes.back());
    fs::permissions(homes.back(), fs::perms::owner_all);
    const fs::path params = homes.back() / "keys.params";
    std::ofstream(params) << memberParameters(total * m / makers, total * (m + 1) / makers);
    generate.push_back(gpgIn(homes.back(), {"--generate-key", params.string()}));
  }
  if (!runTogether(generate, base)) check(1, "key generation");
  const fs::path ringHome = base / "ring";
  fs::create_directories(ringHome);
  fs::permissions(ringHome, fs::perms::owner_all);
  for (const fs::path& maker : homes) {
    check(run(gpgIn(maker, {"--output", (maker / "keys.pgp").string(), "--export"}), maker),
          "export");
    check(run(gpgIn(ringHome, {"--import", (maker / "keys.pgp").string()}), ringHome), "import");
    check(run(gpgIn(maker, {"--output", (maker / "secret.pgp").string(), "--export-secret-keys"}),
              maker),
          "export of secret keys");
    check(run(gpgIn(ringHome, {"--import", (maker / "secret.pgp").string()}), ringHome),
          "import of secret keys");
    run({"gpgconf", "--homedir", maker.string(), "--kill", "all"}, maker);
  }
  check(run(gpgIn(ringHome, {"--quick-gen-key", "Ring Introducer <introducer@ring.example>",
                             "future-default", "default", "never"}),
            ringHome),
        "the introducer's key");
  // Each member's fingerprint, which --quick-sign-key takes.
  const fs::path listing = base / "ring.colons";
  const pid_t lister = fork();
  if (lister == 0) {
    const int out = open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    execlp("gpg", "gpg", "--homedir", ringHome.c_str(), "--with-colons", "--list-keys",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(lister, nullptr, 0);
  std::vector<std::string> fingerprints(total);
  std::ifstream colons(listing);
  std::string fingerprint;
  bool primary = false;
  for (std::string line; std::getline(colons, line);) {
    if (line.rfind("pub:", 0) == 0) primary = true;
    if (line.rfind("sub:", 0) == 0) primary = false;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ':');) fields.push_back(field);
    if (primary && fields.size() > 9 && fields[0] == "fpr") fingerprint = fields[9];
    const size_t at = line.find("<member");
    if (fields.size() > 9 && fields[0] == "uid" && at != std::string::npos) {
      const int i = std::atoi(line.c_str() + at + 7);
      if (i >= 0 && i < total && fingerprints[i].empty()) fingerprints[i] = fingerprint;
    }
  }
  for (int i = 0; i < total; ++i) {
    if (i % 10 == 3)
      check(run(gpgIn(ringHome, {"--quick-add-uid", fingerprints[i],
                                 "Member " + std::to_string(i) + " at Work <work" +
                                     std::to_string(i) + "@ring.example>"}),
                ringHome),
            "second user ID");
    if (i % 20 == 7)
      check(run(gpgIn(ringHome, {"--no-auto-check-trustdb", "-u", "introducer@ring.example",
                                 "--quick-sign-key", fingerprints[i]}),
                ringHome),
            "certification");
  }
  for (int count : {1000, 5000}) {
    // The smaller ring: the introducer and the first members, in ring order.
    std::vector<std::string> names;
    if (count < total) names.push_back("introducer@ring.example");
    for (int i = 0; i < count && count < total; ++i) names.push_back(fingerprints[i]);
    const fs::path out = dir / ("ring-" + std::to_string(count) + ".pgp");
    std::vector<std::string> args = {"--output", out.string() + ".part", "--export"};
    args.insert(args.end(), names.begin(), names.end());
    check(run(gpgIn(ringHome, args), ringHome), "export");
    fs::rename(out.string() + ".part", out);
  }
  run({"gpgconf", "--homedir", ringHome.string(), "--kill", "all"}, ringHome);
  fs::remove_all(base);
}

// The ring of `count` keys, from the cache; made there first when missing.
fs::path ring(int count) {
  const fs::path dir = cacheDir() / "rings-ed25519-rsa2048";
  const fs::path file = dir / ("ring-" + std::to_string(count) + ".pgp");
  if (fs::exists(file)) return file;
  fs::create_directories(dir);
  makeRings(dir);
  return file;
}

// The key ID (16 hex digits) of the first key a name lists.
std::string keyIdOf(const std::string& name) {
  const fs::path listing = work / "key.colons";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    execlp("gpg", "gpg", "--homedir", home.c_str(), "--with-colons", "--list-keys", name.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  waitpid(pid, nullptr, 0);
  std::ifstream in(listing);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("pub:", 0) == 0) {
      size_t start = 0;
      for (int i = 0; i < 4; ++i) start = line.find(':', start) + 1;
      return line.substr(start, 16);
    }
  return {};
}

// The key box of `count` keys, from the cache; made there first when missing.
fs::path keyBox(int count) {
  const fs::path file = cacheDir() / ("pubring-" + std::to_string(count) + ".kbx");
  if (fs::exists(file)) return file;
  fs::create_directories(file.parent_path());
  std::fprintf(stderr, "pgp-bench: making %d keys once, into %s\n", count, file.c_str());
  check(run({"bash", MAKE_KEYRING, std::to_string(count), file.string()}), "make-keyring.sh");
  return file;
}

// A fresh home with the ring imported (a large one copied) and one's own
// keys after it.
void setUpHome(int keys) {
  char pattern[] = "/tmp/pgp-bench-home-XXXXXX";
  home = mkdtemp(pattern);
  if (keys > 5000)
    fs::copy_file(keyBox(keys), home / "pubring.kbx");
  else
    check(run(gpg({"--import", ring(keys).string()})), "import");
  check(run(gpg({"--quick-gen-key", benchUserId, "future-default", "default", "never"})),
        "bench key");
  check(run(gpgIn(home, {"--passphrase", "", "--quick-gen-key", quickUserId, "future-default",
                         "default", "never"})),
        "key without a pass phrase");
  run(gpg({"--check-trustdb"}));  // the first listing would otherwise pay for it
}

void tearDownHome() {
  run({"gpgconf", "--homedir", home.string(), "--kill", "all"});
  fs::remove_all(home);
}

PgpRun plainly(std::vector<std::string> args) { return {std::move(args), {}, {}}; }

// Encryption of small.txt to one's own key by key ID and by name, the
// figures a recipient picker's pick leads to.
void ownKeyEncryptionFigures(const std::string& ring, const std::string& shortId) {
  compareSmall("e_keyid_1k_" + ring,
               plainly({"-e", "+force", "small.txt", shortId, "-o", "small.e.pgp"}),
               {"-o", "small.e.gpg", "-e", "-r", shortId, "small.txt"});
  compareSmall("e_name_1k_" + ring,
               plainly({"-e", "+force", "small.txt", "bench@example.org", "-o", "small.e.pgp"}),
               {"-o", "small.e.gpg", "-e", "-r", "bench@example.org", "small.txt"});
}

void smallFigures(int keys) {
  const std::string ring = std::to_string(keys);
  const std::string shortId = "0x" + keyIdOf("bench@example.org").substr(8);
  const std::string quickId = "0x" + keyIdOf("quick@example.org").substr(8);
  // A correspondent's key: imported, certified by nobody trusted, the last of the ring.
  const std::string imported = member(keys - 1);
  const std::string importedId = "0x" + keyIdOf(imported).substr(8);
  makeFile(work / "small.txt", 1024);
  std::ofstream(work / "yes.txt") << "y\n";
  check(run(gpg({"-o", "small.gpg", "-se", "-r", shortId, "-u", shortId, "small.txt"})), "gpg -se");
  check(run(gpg({"-o", "small.quick.gpg", "-se", "-r", quickId, "-u", quickId, "small.txt"})),
        "gpg -se");
  check(run(gpg({"-o", "small.sig", "-b", "-u", shortId, "small.txt"})), "gpg -b");
  fs::copy_file(work / "small.gpg", work / "small.pgp", fs::copy_options::overwrite_existing);
  fs::copy_file(work / "small.quick.gpg", work / "small.quick.pgp",
                fs::copy_options::overwrite_existing);
  compareSmall("kv_" + ring, plainly({"-kv"}), {"--list-keys"});
  // The listing pgp reads: gpg's colon listing, as pgp asks for it.
  compareSmall("kv_colons_" + ring, plainly({"-kv"}),
               {"--with-colons", "--fixed-list-mode", "--fast-list-mode", "--trust-model", "always",
                "--list-keys"});
  ownKeyEncryptionFigures(ring, shortId);
  compareSmall("e_imported_force_1k_" + ring,
               plainly({"-e", "+force", "small.txt", importedId, "-o", "small.e.pgp"}),
               {"-o", "small.e.gpg", "-e", "-r", importedId, "small.txt"}, true);
  compareSmall("e_imported_name_force_1k_" + ring,
               plainly({"-e", "+force", "small.txt", imported, "-o", "small.e.pgp"}),
               {"-o", "small.e.gpg", "-e", "-r", imported, "small.txt"}, true);
  fs::remove(work / "small.e.pgp");
  compareSmall("e_imported_asked_1k_" + ring,
               {{"-e", "small.txt", importedId, "-o", "small.asked.pgp"},
                "Are you sure you want to use this public key (y/N)? ",
                "y\n",
                "small.asked.pgp"},
               {"-o", "small.e.gpg", "-e", "-r", importedId, "small.txt"}, true);
  fs::remove(work / "small.asked.pgp");
  compareSmall(
      "es_1k_" + ring,
      plainly({"-es", "+force", "small.txt", shortId, "-u", shortId, "-o", "small.es.pgp"}),
      {"-o", "small.es.gpg", "-se", "-r", shortId, "-u", shortId, "small.txt"});
  compareSmall(
      "es_imported_force_1k_" + ring,
      plainly({"-es", "+force", "small.txt", importedId, "-u", shortId, "-o", "small.es.pgp"}),
      {"-o", "small.es.gpg", "-se", "-r", importedId, "-u", shortId, "small.txt"}, true);
  compareSmall("s_1k_" + ring,
               plainly({"-s", "+force", "small.txt", "-u", shortId, "-o", "small.s.pgp"}),
               {"-o", "small.s.gpg", "-s", "-u", shortId, "small.txt"});
  compareSmall("s_nopass_1k_" + ring,
               plainly({"-s", "+force", "small.txt", "-u", quickId, "-o", "small.s.pgp"}),
               {"-o", "small.s.gpg", "-s", "-u", quickId, "small.txt"});
  compareSmall("c_1k_" + ring,
               plainly({"-c", "+force", "small.txt", "-z", passPhrase, "-o", "small.c.pgp"}),
               {"--no-symkey-cache", "-o", "small.c.gpg", "-c", "small.txt"});
  compareSmall("decrypt_1k_" + ring, plainly({"small.pgp", "+force", "-o", "small.out"}),
               {"-o", "small.gout", "-d", "small.gpg"});
  compareSmall("decrypt_nopass_1k_" + ring,
               plainly({"small.quick.pgp", "+force", "-o", "small.out"}),
               {"-o", "small.gout", "-d", "small.quick.gpg"});
  compareSmall("verify_1k_" + ring, plainly({"small.sig", "small.txt"}),
               {"--verify", "small.sig", "small.txt"});
}

// The same two figures on a large ring.
void encryptionFigures(int keys) {
  makeFile(work / "small.txt", 1024);
  ownKeyEncryptionFigures(std::to_string(keys), "0x" + keyIdOf("bench@example.org").substr(8));
}

void largeFigures(const std::string& label, size_t size, int runs) {
  const std::string id = "0x" + keyIdOf("bench@example.org").substr(8);
  const std::string in = label + ".bin";
  makeFile(work / in, size);
  check(run(gpg({"-o", label + ".gpg", "-se", "-r", id, "-u", id, in})), "gpg -se");
  fs::copy_file(work / (label + ".gpg"), work / (label + ".pgp"),
                fs::copy_options::overwrite_existing);
  compare("es_" + label, plainly({"-es", "+force", in, id, "-u", id, "-o", label + ".es.pgp"}),
          {"-o", label + ".es.gpg", "-se", "-r", id, "-u", id, in}, runs, false);
  compare("decrypt_" + label, plainly({label + ".pgp", "+force", "-o", label + ".out"}),
          {"-o", label + ".gout", "-d", label + ".gpg"}, runs, false);
  for (const char* ending : {".bin", ".gpg", ".pgp", ".es.pgp", ".es.gpg", ".out", ".gout"})
    fs::remove(work / (label + ending));
}

bool roomFor(size_t bytes) {
  struct statvfs space {};
  return statvfs(work.c_str(), &space) == 0 &&
         static_cast<double>(space.f_bavail) * space.f_frsize > static_cast<double>(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  bool gigabyte = true, large = true, largeRings = true, smallRings = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-gigabyte") == 0) {
      gigabyte = false;
    } else if (std::strcmp(argv[i], "--small") == 0) {
      large = false;
    } else if (std::strcmp(argv[i], "--no-large-rings") == 0) {
      largeRings = false;
    } else if (std::strcmp(argv[i], "--large-rings-only") == 0) {
      smallRings = false;
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) >= 5) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: pgp-bench [--runs N (rounds of the large figures, 5 or more)] "
                   "[--no-gigabyte] [--small (the 1 KB figures alone)] "
                   "[--no-large-rings | --large-rings-only]\n");
      return 2;
    }
  }
  pgpProgram = fs::read_symlink("/proc/self/exe").parent_path() / "pgp";
  floorProgram = pgpProgram.parent_path() / "pgp-bench-floor";
  char workPattern[] = "/tmp/pgp-bench-work-XXXXXX";
  work = mkdtemp(workPattern);
  for (int keys : {1000, 5000}) {
    if (!smallRings) break;
    setUpHome(keys);
    smallFigures(keys);
    if (keys == 5000 && large) {
      largeFigures("100mb", size_t(100) << 20, rounds);
      if (gigabyte && roomFor(size_t(5) << 30))
        largeFigures("1gb", size_t(1) << 30, 5);
      else
        std::printf("1gb: skipped (%s)\n", gigabyte ? "less than 5 GB free" : "--no-gigabyte");
    }
    tearDownHome();
  }
  for (int keys : {10000, 50000}) {
    if (!largeRings) break;
    setUpHome(keys);
    encryptionFigures(keys);
    tearDownHome();
  }
  fs::remove_all(work);
  return 0;
}
