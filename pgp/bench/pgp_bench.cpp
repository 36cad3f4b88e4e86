// pgp-bench: pgp beside plain gpg doing the same work, on key rings of 1,000
// and 5,000 keys, and encryption to a name and to a key ID on rings of
// 10,000 and 50,000 keys, printed as "name: value" lines.
//
// For each figure both programs run once to warm up, then in turns (pgp,
// gpg, pgp, ...); each prints its median time in seconds with the range
// (min-max) and the ratio of the medians. The 1 KB figures take
// milliseconds, so they run 31 rounds, enough for a steady median on a
// shared machine; the large ones --runs rounds (7 by default). A 1 KB figure
// also runs gpg through pgp-bench-floor in the same turns (NAME_floor_s,
// and NAME_floor_ratio: pgp beside it): a program that only starts gpg and
// waits for it, the least that any program pays which runs gpg.
//
//   kv_<ring>                  pgp -kv              gpg --list-keys
//   kv_colons_<ring>           pgp -kv              gpg's colon listing, what
//                                                   a program reading gpg's
//                                                   listing pays
//   e_keyid_1k_<ring>          pgp -e f 0x12345678  gpg -e -r 0x12345678 f
//                              (the key ID as the recipient picker writes
//                              it: "0x" and the listing's eight digits)
//   e_name_1k_<ring>           pgp -e f bench@...   gpg -e -r bench@... f
//   es_1k_<ring>               pgp -es ... -u bench gpg -se -r ... -u ...
//   s_1k_<ring>                pgp -s f -u bench    gpg -s -u bench f
//   c_1k_<ring>                pgp -c f -z ...      gpg -c --passphrase ... f
//   decrypt_1k_<ring>          pgp f.pgp -o out     gpg -d -o out f.gpg (signed)
//   verify_1k_<ring>           pgp f.sig            gpg --verify f.sig f
//   e_keyid_1k_10000, e_name_1k_10000, e_keyid_1k_50000, e_name_1k_50000
//                              the two -e figures on the large rings
//                              (--no-large-rings leaves them out,
//                              --large-rings-only the rest)
//   es_100mb, decrypt_100mb    the same for 100 MB, on the 5,000-key ring
//   es_1gb, decrypt_1gb        and for 1 GB when the disk has room for it
//                              (--no-gigabyte leaves them out)
//
// The rings hold ed25519 keys made once, without pass phrases, in a home of
// their own and kept in $XDG_CACHE_HOME/velk30-bench (else
// ~/.cache/velk30-bench): making 5,000 takes minutes. Each ring is imported
// into a fresh home, and the key both programs use (with a pass phrase) is
// made after it, so it stands last in the ring, where a search ends. The
// large rings are key boxes that scripts/make-keyring.sh makes once into the
// same cache (gpg in several homes at once, the key blobs put together),
// copied into the fresh home rather than imported, which would take gpg
// minutes.

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const passPhrase = "bench pass phrase";
const char* const benchUserId = "Bench <bench@example.org>";
fs::path home, work, pgpProgram, floorProgram;
int rounds = 7;

// Runs a program in the work directory, standard streams on /dev/null; its exit code.
int run(const std::vector<std::string>& argv, const fs::path& homeDir = home,
        bool withPass = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(work.c_str()) != 0) _exit(127);
    setenv("PGPPATH", homeDir.c_str(), 1);
    unsetenv("GNUPGHOME");
    if (withPass)
      setenv("PGPPASS", passPhrase, 1);
    else
      unsetenv("PGPPASS");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> gpgIn(const fs::path& homeDir, std::vector<std::string> args) {
  args.insert(args.begin(), {"gpg", "--homedir", homeDir.string(), "--batch", "--yes",
                             "--pinentry-mode", "loopback", "--passphrase", passPhrase});
  return args;
}

std::vector<std::string> gpg(std::vector<std::string> args) { return gpgIn(home, std::move(args)); }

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

double seconds(const std::vector<std::string>& argv, bool withPass) {
  const auto start = std::chrono::steady_clock::now();
  check(run(argv, home, withPass), described(argv));
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void printFigure(const std::string& name, std::vector<double> times) {
  const auto [least, most] = std::minmax_element(times.begin(), times.end());
  std::printf("%s: %.4f (%.4f-%.4f)\n", name.c_str(), median(times), *least, *most);
}

// One figure: a warm-up of each, then pgp, gpg (and gpg started by the
// floor program) in turns.
void compare(const std::string& name, const std::vector<std::string>& pgpArgs,
             const std::vector<std::string>& gpgArgs, int runs, bool withFloor) {
  const std::vector<std::string> plain = gpg(gpgArgs);
  std::vector<std::string> floorArgs = {floorProgram.string()};
  floorArgs.insert(floorArgs.end(), plain.begin(), plain.end());
  std::vector<double> pgpTimes, gpgTimes, floorTimes;
  for (int i = -1; i < runs; ++i) {  // -1: the warm-up
    const double p = seconds(pgp(pgpArgs), true), g = seconds(plain, false);
    const double f = withFloor ? seconds(floorArgs, false) : 0;
    if (i < 0) continue;
    pgpTimes.push_back(p);
    gpgTimes.push_back(g);
    floorTimes.push_back(f);
  }
  printFigure(name + "_pgp_s", pgpTimes);
  printFigure(name + "_gpg_s", gpgTimes);
  std::printf("%s_ratio: %.2f\n", name.c_str(), median(pgpTimes) / median(gpgTimes));
  if (withFloor) {
    printFigure(name + "_floor_s", floorTimes);
    std::printf("%s_floor_ratio: %.2f\n", name.c_str(), median(pgpTimes) / median(floorTimes));
  }
  std::fflush(stdout);
}

// A 1 KB figure: many rounds, and the floor beside.
void compareSmall(const std::string& name, const std::vector<std::string>& pgpArgs,
                  const std::vector<std::string>& gpgArgs) {
  compare(name, pgpArgs, gpgArgs, 31, true);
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

// The ring of `count` keys, from the cache; made there first when missing.
// The 5,000 hold the 1,000: one home makes them, exported at both sizes.
fs::path ring(int count) {
  const fs::path dir = cacheDir();
  const fs::path file = dir / ("ring-" + std::to_string(count) + ".pgp");
  if (fs::exists(file)) return file;
  fs::create_directories(dir);
  char pattern[] = "/tmp/pgp-bench-keys-XXXXXX";
  const fs::path maker = mkdtemp(pattern);
  std::fprintf(stderr, "pgp-bench: making 5,000 keys once, into %s (a few minutes)\n", dir.c_str());
  for (int made = 0; made < 5000;) {
    const int next = made < 1000 ? 1000 : 5000;
    std::ofstream parameters(maker / "keys.params");
    for (int i = made; i < next; ++i)
      parameters << "Key-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign\nName-Real: Member " << i
                 << "\nName-Email: member" << i
                 << "@ring.example\nExpire-Date: 0\n%no-protection\n%commit\n";
    parameters.close();
    check(run(gpgIn(maker, {"--generate-key", (maker / "keys.params").string()}), maker),
          "key generation");
    made = next;
    const fs::path out = dir / ("ring-" + std::to_string(made) + ".pgp");
    check(run(gpgIn(maker, {"--output", (out.string() + ".part"), "--export"}), maker), "export");
    fs::rename(out.string() + ".part", out);
  }
  run({"gpgconf", "--homedir", maker.string(), "--kill", "all"}, maker);
  fs::remove_all(maker);
  return file;
}

std::string benchKeyId() {
  const fs::path listing = work / "bench.colons";
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(listing.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    execlp("gpg", "gpg", "--homedir", home.c_str(), "--with-colons", "--list-keys",
           "bench@example.org", static_cast<char*>(nullptr));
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

// A fresh home with the ring imported (a large one copied) and the bench
// key after it.
void setUpHome(int keys) {
  char pattern[] = "/tmp/pgp-bench-home-XXXXXX";
  home = mkdtemp(pattern);
  if (keys > 5000)
    fs::copy_file(keyBox(keys), home / "pubring.kbx");
  else
    check(run(gpg({"--import", ring(keys).string()})), "import");
  check(run(gpg({"--quick-gen-key", benchUserId, "future-default", "default", "never"})),
        "bench key");
  run(gpg({"--check-trustdb"}));  // the first listing would otherwise pay for it
}

void tearDownHome() {
  run({"gpgconf", "--homedir", home.string(), "--kill", "all"});
  fs::remove_all(home);
}

void smallFigures(int keys) {
  const std::string ring = std::to_string(keys);
  const std::string id = benchKeyId();
  const std::string shortId = "0x" + id.substr(8);
  makeFile(work / "small.txt", 1024);
  check(run(gpg({"-o", "small.gpg", "-se", "-r", shortId, "-u", shortId, "small.txt"})), "gpg -se");
  check(run(gpg({"-o", "small.sig", "-b", "-u", shortId, "small.txt"})), "gpg -b");
  fs::copy_file(work / "small.gpg", work / "small.pgp", fs::copy_options::overwrite_existing);

  compareSmall("kv_" + ring, {"-kv"}, {"--list-keys"});
  // The listing pgp reads: gpg's colon listing, as pgp asks for it.
  compareSmall("kv_colons_" + ring, {"-kv"},
               {"--with-colons", "--fixed-list-mode", "--fast-list-mode", "--trust-model", "always",
                "--list-keys"});
  compareSmall("e_keyid_1k_" + ring, {"-e", "+force", "small.txt", shortId, "-o", "small.e.pgp"},
               {"-o", "small.e.gpg", "-e", "-r", shortId, "small.txt"});
  compareSmall("e_name_1k_" + ring,
               {"-e", "+force", "small.txt", "bench@example.org", "-o", "small.e.pgp"},
               {"-o", "small.e.gpg", "-e", "-r", "bench@example.org", "small.txt"});
  compareSmall("es_1k_" + ring,
               {"-es", "+force", "small.txt", shortId, "-u", shortId, "-o", "small.es.pgp"},
               {"-o", "small.es.gpg", "-se", "-r", shortId, "-u", shortId, "small.txt"});
  compareSmall("s_1k_" + ring, {"-s", "+force", "small.txt", "-u", shortId, "-o", "small.s.pgp"},
               {"-o", "small.s.gpg", "-s", "-u", shortId, "small.txt"});
  compareSmall("c_1k_" + ring, {"-c", "+force", "small.txt", "-z", passPhrase, "-o", "small.c.pgp"},
               {"-o", "small.c.gpg", "-c", "small.txt"});
  compareSmall("decrypt_1k_" + ring, {"small.pgp", "+force", "-o", "small.out"},
               {"-o", "small.gout", "-d", "small.gpg"});
  compareSmall("verify_1k_" + ring, {"small.sig", "small.txt"},
               {"--verify", "small.sig", "small.txt"});
}

// Encryption of 1 KB to the bench key by key ID and by name, the figures a
// recipient picker's pick leads to.
void encryptionFigures(int keys) {
  const std::string ring = std::to_string(keys);
  const std::string shortId = "0x" + benchKeyId().substr(8);
  makeFile(work / "small.txt", 1024);
  compareSmall("e_keyid_1k_" + ring, {"-e", "+force", "small.txt", shortId, "-o", "small.e.pgp"},
               {"-o", "small.e.gpg", "-e", "-r", shortId, "small.txt"});
  compareSmall("e_name_1k_" + ring,
               {"-e", "+force", "small.txt", "bench@example.org", "-o", "small.e.pgp"},
               {"-o", "small.e.gpg", "-e", "-r", "bench@example.org", "small.txt"});
}

void largeFigures(const std::string& label, size_t size, int runs) {
  const std::string id = "0x" + benchKeyId().substr(8);
  const std::string in = label + ".bin";
  makeFile(work / in, size);
  check(run(gpg({"-o", label + ".gpg", "-se", "-r", id, "-u", id, in})), "gpg -se");
  fs::copy_file(work / (label + ".gpg"), work / (label + ".pgp"),
                fs::copy_options::overwrite_existing);
  compare("es_" + label, {"-es", "+force", in, id, "-u", id, "-o", label + ".es.pgp"},
          {"-o", label + ".es.gpg", "-se", "-r", id, "-u", id, in}, runs, false);
  compare("decrypt_" + label, {label + ".pgp", "+force", "-o", label + ".out"},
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
  bool gigabyte = true, largeRings = true, smallRings = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-gigabyte") == 0) {
      gigabyte = false;
    } else if (std::strcmp(argv[i], "--no-large-rings") == 0) {
      largeRings = false;
    } else if (std::strcmp(argv[i], "--large-rings-only") == 0) {
      smallRings = false;
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc && std::atoi(argv[i + 1]) >= 5) {
      rounds = std::atoi(argv[++i]);
    } else {
      std::fprintf(
          stderr,
          "usage: pgp-bench [--runs N (rounds of the large figures, 5 or more)] [--no-gigabyte] "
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
    if (keys == 5000) {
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
