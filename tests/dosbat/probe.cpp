// A stand-in for the programs a batch starts. It prints each argument as
// "[argument]" on a line of its own, then does what DOSBAT_PROBE asks:
//   env:NAME  print "NAME=value", or "NAME unset"
//   exit:N    exit with status N
//   fds       print "fds=N", the number of descriptors it got beyond 0, 1, 2
//   sigint    send Ctrl+C's signal to its process group, as a terminal does;
//             prints "sigint ignored" only if it survives
//   stdin     copy standard input to standard output
//   signal:N  end by signal N
//   stubborn  move to a process group of its own, ignore hang-ups, write its
//             process ID into "stubborn.pid" and wait for ever
//   result    state a result on PGPRESULTFD, as pgp does: a line holding
//             control characters, then a second line
//   passfd    print "pass=[LINE]", the line read from the descriptor
//             PGPPASSFD names, and "limit=[...]", dosbat's core file limits
//   wait      create "waiting.N" (N its process ID), then wait until "go"
//             exists, then remove "waiting.N"
#include <dirent.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int countInheritedDescriptors() {
  DIR* listing = opendir("/proc/self/fd");
  if (!listing) return -1;
  int count = 0;
  while (const dirent* entry = readdir(listing)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(listing)) ++count;
  }
  closedir(listing);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) std::printf("[%s]\n", argv[i]);

  const char* request = std::getenv("DOSBAT_PROBE");
  const std::string mode = request ? request : "";
  if (mode.starts_with("env:")) {
    const std::string name = mode.substr(4);
    const char* value = std::getenv(name.c_str());
    if (value)
      std::printf("%s=%s\n", name.c_str(), value);
    else
      std::printf("%s unset\n", name.c_str());
  } else if (mode.starts_with("signal:")) {
    std::fflush(stdout);
    std::signal(std::atoi(mode.c_str() + 7), SIG_DFL);
    std::raise(std::atoi(mode.c_str() + 7));
  } else if (mode == "stubborn") {
    std::fflush(stdout);
    setpgid(0, 0);
    std::signal(SIGHUP, SIG_IGN);
    FILE* file = std::fopen("stubborn.pid.part", "w");
    std::fprintf(file, "%d\n", static_cast<int>(getpid()));
    std::fclose(file);
    std::rename("stubborn.pid.part", "stubborn.pid");
    for (;;) pause();
  } else if (mode.starts_with("exit:")) {
    return std::atoi(mode.c_str() + 5);
  } else if (mode == "self") {
    char self[4096] = "";
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder(self, length > 0 ? static_cast<size_t>(length) : 0);
    std::printf("self=%s\n", folder.substr(0, folder.rfind('/')).c_str());
  } else if (mode == "fds") {
    std::printf("fds=%d\n", countInheritedDescriptors());
  } else if (mode == "sigint") {
    std::fflush(stdout);
    kill(0, SIGINT);
    std::printf("sigint ignored\n");
  } else if (mode == "result") {
    const char* fd = std::getenv("PGPRESULTFD");
    const std::string text = "0 Wrote \x1b]0;title\x07'x'.\nsecond line\n";
    if (fd) (void)!write(std::atoi(fd), text.data(), text.size());
  } else if (mode == "passfd") {
    const char* fd = std::getenv("PGPPASSFD");
    std::string line;
    char c = 0;
    while (fd && read(std::atoi(fd), &c, 1) == 1 && c != '\n') line += c;
    std::printf("pass=[%s]\n", line.c_str());
    FILE* limits = std::fopen(("/proc/" + std::to_string(getppid()) + "/limits").c_str(), "r");
    char text[256];
    while (limits && std::fgets(text, sizeof text, limits))
      if (std::strncmp(text, "Max core file size", 18) == 0) {
        std::string values = text + 18;
        values = values.substr(values.find_first_not_of(' '));
        values = values.substr(0, values.find("bytes"));
        while (!values.empty() && values.back() == ' ') values.pop_back();
        std::printf("limit=[%s]\n", values.c_str());
      }
    if (limits) std::fclose(limits);
  } else if (mode == "wait") {
    std::fflush(stdout);
    const std::string mine = "waiting." + std::to_string(getpid());
    std::fclose(std::fopen(mine.c_str(), "w"));
    while (access("go", F_OK) != 0) usleep(10000);
    std::remove(mine.c_str());
  } else if (mode == "stdin") {
    int c;
    while ((c = std::getchar()) != EOF) std::putchar(c);
  }
  return 0;
}
