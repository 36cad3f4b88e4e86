// pgp-bench: the same work done by pgp and by plain gpg in one run, printed
// as "name: value" lines (seconds and pgp/gpg ratios).
//
//   pgp-bench            1 MB sign+encrypt and decrypt, 1,000 keys listed,
//                        250 files of 1 KB encrypted conventionally, one run per
//                        file (--files 1000 for the full set; gpg's S2K makes
//                        each file take about 0.2 s for both programs)
//   pgp-bench --large    adds the 100 MB sign+encrypt and decrypt

#include <fcntl.h>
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
fs::path home, work, pgpProgram;

// Runs a program with stdin and stdout on /dev/null; returns its exit code.
int run(const std::vector<std::string>& argv, bool withPass = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(work.c_str()) != 0) _exit(127);
    setenv("PGPPATH", home.c_str(), 1);
    if (withPass) setenv("PGPPASS", passPhrase, 1);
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

std::vector<std::string> gpg(std::vector<std::string> args) {
  args.insert(args.begin(), {"gpg", "--homedir", home.string(), "--batch", "--yes",
                             "--pinentry-mode", "loopback", "--passphrase", passPhrase});
  return args;
}

std::vector<std::string> pgp(std::vector<std::string> args) {
  args.insert(args.begin(), pgpProgram.string());
  return args;
}

template <typename Work>
double seconds(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(const std::string& name, double pgpTime, double gpgTime) {
  std::printf("%s_pgp_s: %.3f\n%s_gpg_s: %.3f\n%s_ratio: %.2f\n", name.c_str(), pgpTime,
              name.c_str(), gpgTime, name.c_str(), gpgTime > 0 ? pgpTime / gpgTime : 0.0);
  std::fflush(stdout);
}

void check(int code, const std::string& what) {
  if (code != 0) {
    std::fprintf(stderr, "pgp-bench: %s failed (exit %d)\n", what.c_str(), code);
    std::exit(1);
  }
}

void makeFile(const fs::path& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 16, '\0');
  unsigned state = 12345;
  for (char& c : block) c = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  for (size_t done = 0; done < size; done += block.size())
    out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
}

// The best of `rounds` runs of each, taken in turn, so neither program pays
// alone for a cold cache or a busy moment.
template <typename PgpWork, typename GpgWork>
void compare(const std::string& name, int rounds, PgpWork pgpWork, GpgWork gpgWork) {
  double pgpBest = 1e9, gpgBest = 1e9;
  for (int i = 0; i < rounds; ++i) {
    pgpBest = std::min(pgpBest, seconds(pgpWork));
    gpgBest = std::min(gpgBest, seconds(gpgWork));
  }
  report(name, pgpBest, gpgBest);
}

void signEncryptDecrypt(const std::string& label, size_t size, int rounds) {
  makeFile(work / (label + ".bin"), size);
  compare(
      "sign_encrypt_" + label, rounds,
      [&] {
        check(run(pgp({"-es", "+force", label + ".bin", "bench", "-u", "bench"}), true), "pgp -es");
      },
      [&] {
        check(run(gpg({"--output", label + ".gpg", "--sign", "--encrypt", "--recipient", "bench",
                       "--local-user", "bench", label + ".bin"})),
              "gpg -se");
      });
  compare(
      "decrypt_" + label, rounds,
      [&] {
        check(run(pgp({label + ".pgp", "-o", label + ".out", "+force"}), true), "pgp decrypt");
      },
      [&] {
        check(run(gpg({"--output", label + ".gout", "--decrypt", label + ".gpg"})),
              "gpg --decrypt");
      });
  for (const char* ending : {".bin", ".pgp", ".gpg", ".out", ".gout"})
    fs::remove(work / (label + ending));
}

void listKeys(int count) {
  // One gpg run makes them all; key by key the trust database check makes
  // each generation slower than the last.
  std::ofstream parameters(work / "keys.params");
  for (int i = 1; i < count; ++i)
    parameters << "Key-Type: eddsa\nKey-Curve: ed25519\nKey-Usage: sign\nName-Real: Bench User "
               << i << "\nName-Email: user" << i
               << "@example.org\nExpire-Date: 0\n%no-protection\n%commit\n";
  parameters.close();
  check(run(gpg({"--generate-key", "keys.params"})), "key generation");
  run(gpg({"--check-trustdb"}));  // the first listing would otherwise pay for it
  compare(
      "list_" + std::to_string(count) + "_keys", 3, [] { check(run(pgp({"-kv"})), "pgp -kv"); },
      [] { check(run(gpg({"--list-keys"})), "gpg --list-keys"); });
}

// "files/f12.txt": built by appending, which also keeps GCC 12's -Wrestrict
// false alarm about operator+ on temporaries away.
std::string benchFile(int index, const char* ending) {
  std::string name = "files/f";
  name.append(std::to_string(index)).append(ending);
  return name;
}

void conventionalFiles(int count) {
  const fs::path dir = work / "files";
  fs::create_directories(dir);
  for (int i = 0; i < count; ++i) makeFile(work / benchFile(i, ".txt"), 1024);
  compare(
      "conventional_" + std::to_string(count) + "_files", 1,
      [&] {
        for (int i = 0; i < count; ++i)
          check(
              run(pgp({"-c", "+verbose=0", "+batchmode", benchFile(i, ".txt"), "-z", passPhrase})),
              "pgp -c");
      },
      [&] {
        for (int i = 0; i < count; ++i)
          check(run(gpg({"--output", benchFile(i, ".gpg"), "--symmetric", benchFile(i, ".txt")})),
                "gpg -c");
      });
}

}  // namespace

int main(int argc, char** argv) {
  bool large = false;
  int keys = 1000, files = 250;  // --files 1000 for the full figure (about 7 minutes)
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--large") == 0)
      large = true;
    else if (std::strcmp(argv[i], "--keys") == 0 && i + 1 < argc)
      keys = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--files") == 0 && i + 1 < argc)
      files = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: pgp-bench [--large] [--keys N] [--files N]\n");
      return 2;
    }
  }
  pgpProgram = fs::read_symlink("/proc/self/exe").parent_path() / "pgp";
  char homePattern[] = "/tmp/pgp-bench-home-XXXXXX";
  char workPattern[] = "/tmp/pgp-bench-work-XXXXXX";
  home = mkdtemp(homePattern);
  work = mkdtemp(workPattern);
  check(run(gpg({"--quick-gen-key", "Bench <bench@example.org>", "future-default", "default",
                 "never"})),
        "key generation");

  signEncryptDecrypt("1mb", 1 << 20, 5);
  if (large) signEncryptDecrypt("100mb", 100u << 20, 1);
  conventionalFiles(files);
  listKeys(keys);

  run({"gpgconf", "--homedir", home.string(), "--kill", "all"});
  fs::remove_all(home);
  fs::remove_all(work);
  return 0;
}
