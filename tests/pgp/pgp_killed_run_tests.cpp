// What a run that dies leaves: its scratch file wiped by the next run, no
// readable scratch copy of an output, the plaintext or nothing under its
// name, no core file holding a pass phrase.

#include "pgp_test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace pgptest {
namespace {

// The marks that runs making scratch names leave on a directory.
std::vector<std::string> scratchMarks(const fs::path& dir) {
  std::vector<char> list(4096);
  const ssize_t size = listxattr(dir.c_str(), list.data(), list.size());
  std::vector<std::string> marks;
  for (ssize_t at = 0; at < size;) {
    const std::string name(list.data() + at);
    at += static_cast<ssize_t>(name.size()) + 1;
    if (name.starts_with("user.pgp-scratch")) marks.push_back(name);
  }
  return marks;
}

// Marks dir as a run that has since died marked it before making a scratch
// name there: its process number, which no process has any more.
void markAsADeadRunWould(const fs::path& dir) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string name = "user.pgp-scratch." + std::to_string(child);
  ASSERT_EQ(setxattr(dir.c_str(), name.c_str(), "12345", 5, 0), 0) << std::strerror(errno);
}

// A run that died (SIGKILL, a power cut) on a file system without unnamed
// files left its scratch file behind; another run still holds its own,
// locked. The next run wipes the first, whether gpg writes the output file
// (and the sweep runs while it works) or pgp writes it itself (the armour);
// the one still held is wiped by the first run after its holder let go,
// and the directory then carries no mark of either.
TEST_F(PgpCommands, ScratchFileOfARunThatDiedIsWipedByTheNext) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-e", "+force", "note.txt", "bob"},
        {"-ea", "+force", "note.txt", "bob", "+armor_version=2.6.2"}}) {
    const fs::path leftover = work_ / ".pgp-note-Ab3dE9";
    const fs::path inUse = work_ / ".pgp-other.pgp-Zz9yX8";
    markAsADeadRunWould(work_);
    spit(leftover, plainText);
    spit(inUse, "written by a run that is still going");
    const int kept = open(leftover.c_str(), O_RDONLY | O_CLOEXEC);  // to read it once it is gone
    const int held = open(inUse.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    const Outcome result = pgpAsAlice(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(fs::exists(leftover)) << args[0];
    std::string wiped(plainText.size(), 'x');
    EXPECT_EQ(pread(kept, wiped.data(), wiped.size(), 0), ssize_t(wiped.size()));
    EXPECT_TRUE(onlyZeros(wiped)) << args[0] << ": the plaintext it held was overwritten first";
    EXPECT_EQ(ReadFile(inUse), "written by a run that is still going");
    EXPECT_EQ(scratchMarks(work_).size(), 1u) << args[0] << ": kept while a scratch file is held";
    close(kept);
    close(held);

    ASSERT_EQ(pgpAsAlice(args).exitCode, 0);
    EXPECT_FALSE(fs::exists(inUse)) << args[0];
    EXPECT_EQ(scratchMarks(work_), std::vector<std::string>{}) << args[0];
  }
}

// Directory encryption runs one pgp per processor in the same folder: each
// run's sweep for leftovers meets the scratch names of the others' wipes
// and takes none of them, so every run ends with success and its file
// encrypted and wiped, and nothing is left under a scratch name.
TEST_F(PgpCommands, RunsSideBySideTakeNoneOfEachOthersScratchFiles) {
  const GnuPGHome home("/tmp/pgp side by side \xc3\x86r\xc3\xb8-XXXXXX", false);
  spit(home.dir() / "gpg.conf", "s2k-count 65536\n");
  const fs::path folder = work_ / "Ordner \xc3\xa4";
  fs::create_directory(folder);
  constexpr int files = 600;
  for (int i = 0; i < files; ++i)
    spit(folder / ("Brief " + std::to_string(i) + " \xc3\xa4.txt"), plainText);
  const Outcome result =
      run({"sh", "-c",
           "for f in *.txt; do printf '%s\\0' \"$f\"; done | "
           "xargs -0 -P15 -n1 \"$0\" -cw +verbose=0 +batchmode -z 'side by side'",
           PGP_PROGRAM},
          {{"PGPPATH", home.dir().string()}}, folder);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  int encrypted = 0, left = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    encrypted += name.size() > 4 && name.substr(name.size() - 4) == ".pgp" && name[0] != '.';
    left += name[0] == '.' || (name.size() > 4 && name.substr(name.size() - 4) == ".txt");
  }
  EXPECT_EQ(encrypted, files);
  EXPECT_EQ(left, 0) << "plain files or scratch files left";
  EXPECT_EQ(scratchMarks(folder), std::vector<std::string>{}) << "a run's mark left";
}

// Killed as it puts a plaintext over an existing file, pgp leaves its
// scratch copy owner-only (the next run writing there removes it), and the
// existing file as it was.
struct KilledOutputCase {
  const char* name;
  std::vector<std::string> args;
  std::string target;  // the existing file it replaces
};

void PrintTo(const KilledOutputCase& c, std::ostream* os) { *os << c.name; }

class KilledOutput : public PgpCommands, public testing::WithParamInterface<KilledOutputCase> {};

TEST_P(KilledOutput, LeavesNoScratchCopyOthersCanRead) {
  const KilledOutputCase& c = GetParam();
  ASSERT_EQ(pgpAsAlice({"-e", "note.txt", "bob", "-o", "Nachricht \xc3\xa4.pgp"}).exitCode, 0);
  spit(work_ / c.target, "the file that was there");
  std::vector<std::string> args = c.args;
  args.insert(args.begin(), PGP_PROGRAM);
  ASSERT_TRUE(runKilledAt(args, {{"PGPPATH", home_->dir().string()}, {"PGPPASS", bobPass}}, work_,
                          FileCall::Rename, c.target));
  EXPECT_EQ(ReadFile(work_ / c.target), "the file that was there");
  int scratch = 0;
  for (const auto& entry : fs::directory_iterator(work_)) {
    if (!entry.path().filename().string().starts_with(".pgp-")) continue;
    ++scratch;
    EXPECT_EQ(entry.status().permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none)
        << entry.path() << " holds plaintext";
    EXPECT_TRUE(has(ReadFile(entry.path()), "quick brown fox")) << entry.path();
  }
  EXPECT_EQ(scratch, 1);
  EXPECT_EQ(scratchMarks(work_).size(), 1u) << "the killed run's mark";
  ASSERT_EQ(pgpAsAlice({"-e", "+force", "note.txt", "bob"}).exitCode, 0);
  for (const auto& entry : fs::directory_iterator(work_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".pgp-")) << entry.path();
  EXPECT_EQ(scratchMarks(work_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(OverAnExistingFile, KilledOutput,
                         testing::Values(KilledOutputCase{"decryption",
                                                          {"Nachricht \xc3\xa4.pgp", "+force"},
                                                          "Nachricht \xc3\xa4"},
                                         KilledOutputCase{"clear_signing",
                                                          {"-sta", "note.txt", "+clearsig=on",
                                                           "+force", "-u", "bob"},
                                                          "note.asc"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A wipe killed on its way leaves the plaintext's name holding the whole
// plaintext or nothing, never random bytes that look like it; the
// encrypted copy is complete, and the next run writing there removes what
// is left of the wipe.
class KilledWipe : public PgpCommands, public testing::WithParamInterface<FileCall> {};

TEST_P(KilledWipe, LeavesThePlaintextOrNothingUnderItsName) {
  const std::string name = "Notiz \xc3\xb6.txt";
  const std::string text = plainText + std::string(100000, 'x');
  spit(work_ / name, text);
  ASSERT_TRUE(runKilledAt({PGP_PROGRAM, "-ew", name, "bob", "+batchmode"},
                          {{"PGPPATH", home_->dir().string()}}, work_, GetParam(), name));
  if (fs::exists(work_ / name)) {
    EXPECT_EQ(ReadFile(work_ / name), text);
  }
  if (GetParam() == FileCall::Unlink) {
    EXPECT_FALSE(fs::exists(work_ / name));
  }
  const Outcome decrypted = gpgDecrypt("Notiz \xc3\xb6.pgp", bobPass);
  EXPECT_EQ(decrypted.exitCode, 0) << decrypted.err;
  EXPECT_TRUE(has(decrypted.out, text));
  EXPECT_EQ(scratchMarks(work_).size(), 1u) << "the killed run's mark";
  ASSERT_EQ(pgpAsAlice({"-e", "+force", "note.txt", "bob"}).exitCode, 0);
  for (const auto& entry : fs::directory_iterator(work_))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".pgp-")) << entry.path();
  EXPECT_EQ(scratchMarks(work_), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Wipe, KilledWipe, testing::Values(FileCall::Rename, FileCall::Unlink),
                         [](const auto& row) {
                           return std::string(row.param == FileCall::Rename
                                                  ? "before_it_begins"
                                                  : "once_overwritten_before_removal");
                         });

// A crash of a program started with core files allowed: whether it left one.
bool DumpedCore(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                const fs::path& cwd, const fs::path& startedMarker) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;  // as a user who allows core files would run it
    ::setrlimit(RLIMIT_CORE, &limit);
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    setEnvironment(env);
    exec(argv);
  }
  // Until the program is under way (it writes the marker), then a crash.
  while (!fs::exists(startedMarker) && ::waitpid(pid, nullptr, WNOHANG) == 0) ::usleep(20000);
  ::kill(pid, SIGSEGV);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WCOREDUMP(status);
}

// pgp holds the pass phrase while gpg works; a crash then writes no core
// file that would keep the phrase on disk.
TEST_F(PgpCommands, CrashHoldingAPassPhraseWritesNoCoreFile) {
  const fs::path marker = work_ / "started";
  if (!DumpedCore({"/bin/sh", "-c", "touch started; exec sleep 30"}, {}, work_, marker))
    GTEST_SKIP() << "this machine writes no core files, so there is nothing to keep out of one";
  for (const auto& entry : fs::directory_iterator(work_))
    if (entry.path().filename().string().rfind("core", 0) == 0) fs::remove(entry.path());
  fs::remove(marker);

  // A gpg that says it has started and then takes its time.
  fs::create_directory(work_ / "bin");
  spit(work_ / "bin" / "gpg", "#!/bin/sh\necho $$ > '" + marker.string() + "'\nexec sleep 30\n");
  fs::permissions(work_ / "bin" / "gpg", fs::perms::owner_all);
  const std::map<std::string, std::string> env = {
      {"PATH", (work_ / "bin").string() + ":/usr/bin:/bin"},
      {"PGPPATH", home_->dir().string()},
      {"PGPPASS", "a phrase never to be on disk"}};
  EXPECT_FALSE(DumpedCore({PGP_PROGRAM, "-c", "note.txt"}, env, work_, marker));
  if (const int gpg = std::atoi(ReadFile(marker).c_str()); gpg > 0) ::kill(gpg, SIGKILL);
  for (const auto& entry : fs::directory_iterator(work_))
    EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << entry.path();
}

}  // namespace
}  // namespace pgptest
