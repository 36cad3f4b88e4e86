// Full disks and size limits: every command names the cause and writes
// nothing, an old output and the plaintext are kept; the plaintext is the
// owner's only until it is complete.

#include "pgp_test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

namespace pgptest {
namespace {

// A small disk of its own (tmpfs) for the test's lifetime; mounting needs
// root, as CI has it.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& path, const std::string& size = "16k") : path_(path) {
    fs::create_directories(path);
    mounted_ = ::mount("pgp-test", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path path_;
  bool mounted_ = false;
};

// A small file system that fills up: every command names the full disk as
// the cause, writes nothing, and leaves the space as it found it.
struct FullDiskCase {
  const char* name;
  std::vector<std::string> args;
  std::string output;  // the file that cannot be written
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class OnAFullDisk : public PgpCommands, public testing::WithParamInterface<FullDiskCase> {
 protected:
  void SetUp() override {
    PgpCommands::SetUp();
    disk_ = std::make_unique<SmallDisk>(work_ / "small disk", "1m");
    if (!disk_->mounted()) GTEST_SKIP() << "a small disk cannot be mounted here (needs root)";
  }
  void TearDown() override {
    disk_.reset();
    PgpCommands::TearDown();
  }
  std::unique_ptr<SmallDisk> disk_;
};

TEST_P(OnAFullDisk, NamesTheCauseAndWritesNothing) {
  const FullDiskCase& c = GetParam();
  const fs::path disk = work_ / "small disk";
  std::string text(400 << 10, '\0');
  unsigned state = 7;
  for (char& byte : text) byte = static_cast<char>((state = state * 1103515245 + 12345) >> 16);
  spit(disk / "big.txt", text);
  const Outcome made = home_->gpg({"--pinentry-mode", "loopback", "--passphrase", alicePass, "-u",
                                   aliceId_, "-r", "alice", "-o", "big.pgp", "-es", "big.txt"},
                                  disk);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const std::map<std::string, std::string> before = {{"big.txt", text},
                                                     {"big.pgp", ReadFile(disk / "big.pgp")}};
  struct statvfs space {};
  statvfs(disk.c_str(), &space);
  const auto freeBefore = space.f_bfree;

  std::vector<std::string> args = c.args;
  args.insert(args.begin(), PGP_PROGRAM);
  const Outcome result =
      run(args, {{"PGPPATH", home_->dir().string()}, {"PGPPASS", alicePass}}, disk);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_TRUE(
      has(result.err, "Cannot write output file '" + c.output + "': No space left on device."))
      << result.err;
  EXPECT_FALSE(has(result.err, "pass phrase")) << result.err;
  std::map<std::string, std::string> after;
  for (const fs::directory_entry& entry : fs::directory_iterator(disk))
    after[entry.path().filename().string()] = ReadFile(entry.path());
  EXPECT_EQ(after, before) << "files changed";
  statvfs(disk.c_str(), &space);
  EXPECT_EQ(space.f_bfree, freeBefore) << "space taken";
}

INSTANTIATE_TEST_SUITE_P(
    Writing, OnAFullDisk,
    testing::Values(
        FullDiskCase{"signing", {"-s", "big.txt", "-o", "signed.pgp"}, "signed.pgp"},
        FullDiskCase{"encrypting", {"-e", "big.txt", "alice", "-o", "out.pgp"}, "out.pgp"},
        FullDiskCase{"armouring", {"-sa", "big.txt"}, "big.asc"},
        FullDiskCase{
            "armouring_with_version", {"-sa", "+armor_version=2.6.2", "big.txt"}, "big.asc"},
        FullDiskCase{"conventional", {"-c", "big.txt", "-z", "secret", "-o", "c.pgp"}, "c.pgp"},
        FullDiskCase{"decrypting", {"big.pgp", "-o", "plain"}, "plain"},
        FullDiskCase{"separating_the_signature", {"-b", "big.pgp", "-o", "plain"}, "plain"}),
    [](const auto& row) { return std::string(row.param.name); });

// While gpg decrypts, the file the plaintext goes into (pgp's scratch file
// in the target's directory, which has no name where the file system
// allows, and gpg's standard output itself) is readable by its owner only;
// the finished file gets the usual permissions.
TEST_F(PgpCommands, PlaintextIsOwnerOnlyUntilItIsComplete) {
  ASSERT_EQ(pgpAsAlice({"-e", "note.txt", "bob", "-o", "note.pgp"}).exitCode, 0);
  // A gpg that notes the permissions of the files pgp holds open here while it
  // decrypts, and of its own standard output.
  spit(work_ / "gpg-notes",
       "#!/bin/sh\ncase \" $* \" in *' --decrypt '*)\n"
       "  for fd in /proc/$PPID/fd/*; do case \"$(readlink $fd)\" in \"$PWD\"/*)\n"
       "    stat -L -c '%a' $fd >> modes;; esac; done\n"
       "  output=$(stat -L -c '%a %F' /proc/$$/fd/1)\n  echo $output > output;;\n"
       "esac\nexec gpg \"$@\"\n");
  fs::permissions(work_ / "gpg-notes", fs::perms::owner_all);
  const Outcome result = pgp({"note.pgp", "-o", "plain.txt"},
                             {{"PGPPASS", bobPass}, {"PGP_GPG_PROGRAM", "./gpg-notes"}});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string modes = ReadFile(work_ / "modes");
  if (modes.empty() && ::geteuid() != 0)
    GTEST_SKIP() << "pgp keeps its descriptors from other programs of the user; root can see them";
  EXPECT_EQ(modes, "600\n");
  EXPECT_EQ(ReadFile(work_ / "output"), "600 regular empty file\n");
  EXPECT_EQ(ReadFile(work_ / "plain.txt"), plainText);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(work_ / "plain.txt").permissions()), 0666 & ~mask);
}

std::map<std::string, std::string> FilesIn(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = ReadFile(entry.path());
  return files;
}

// The disk fills up while pgp writes its output: the user is told why, the
// old output stays whole, nothing half-written is left beside it, and the
// plaintext that -w would wipe is kept.
TEST_F(PgpCommands, FullDiskKeepsTheOldOutputAndThePlaintext) {
  const fs::path disk = work_ / "small disk";
  const SmallDisk small(disk);
  if (!small.mounted()) GTEST_SKIP() << "a small disk cannot be mounted here (needs root)";
  std::string noise(256 * 1024, '\0');  // random bytes: gpg cannot compress them
  std::ifstream("/dev/urandom", std::ios::binary).read(noise.data(), noise.size());
  spit(work_ / "big.txt", noise);
  spit(disk / "big.pgp", "the old ciphertext");

  const Outcome result =
      pgp({"-ew", "+batchmode", "+force", "big.txt", "bob", "-o", (disk / "big.pgp").string()});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(has(result.err, "No space left on device")) << result.err;
  EXPECT_EQ(FilesIn(disk), (std::map<std::string, std::string>{{"big.pgp", "the old ciphertext"}}));
  EXPECT_EQ(ReadFile(work_ / "big.txt"), noise);
}

// gpg's write fails on a full disk, and by the time pgp looks, other runs
// (a directory encryption's, one per processor) have freed space again:
// the cause is still named, from what gpg said, never "Encryption error."
// alone. Here gpg writes into /dev/full, which is full at every write and
// leaves pgp's own scratch file room to spare.
TEST_F(PgpCommands, DiskFullForGpgOnlyIsStillNamed) {
  const fs::path wrapper = work_ / "gpg on a full disk";
  spit(wrapper, "#!/bin/sh\nexec gpg \"$@\" > /dev/full\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  std::string noise(64 * 1024, '\0');
  std::ifstream("/dev/urandom", std::ios::binary).read(noise.data(), noise.size());
  spit(work_ / "big.txt", noise);
  for (const auto& [args, output] :
       {std::pair<std::vector<std::string>, std::string>{
            {"-cw", "+batchmode", "big.txt", "-z", "secret"}, "big.pgp"},
        {{"-e", "big.txt", "bob", "-o", "out.pgp"}, "out.pgp"}}) {
    SCOPED_TRACE(output);
    std::vector<std::string> argv = {PGP_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome result = run(argv,
                               {{"PGPPATH", home_->dir().string()},
                                {"PGPPASS", alicePass},
                                {"PGP_GPG_PROGRAM", wrapper.string()}},
                               work_);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(
        has(result.err, "Cannot write output file '" + output + "': No space left on device."))
        << result.err;
    EXPECT_FALSE(has(result.err, "Encryption error.")) << result.err;
    EXPECT_EQ(ReadFile(work_ / "big.txt"), noise) << "the plaintext stays";
    EXPECT_FALSE(fs::exists(work_ / output));
  }
}

// Beyond the file size limit (ulimit -f) the kernel stops gpg, which writes
// the output into pgp's scratch file itself: pgp names the limit as the
// cause and leaves nothing behind.
TEST_F(PgpCommands, FileSizeLimitIsNamedAndNothingIsWritten) {
  std::string noise(256 * 1024, '\0');  // random bytes: gpg cannot compress them
  std::ifstream("/dev/urandom", std::ios::binary).read(noise.data(), noise.size());
  spit(work_ / "big.txt", noise);
  ASSERT_EQ(pgpAsAlice({"-e", "big.txt", "bob"}).exitCode, 0);
  const std::map<std::string, std::string> before = FilesIn(work_);
  for (const auto& [args, output] :
       {std::pair<std::vector<std::string>, std::string>{{"big.pgp", "-o", "plain"}, "plain"},
        {{"-e", "big.txt", "bob", "-o", "again.pgp"}, "again.pgp"},
        // The armour written by pgp itself, not by gpg.
        {{"-ea", "big.txt", "bob", "+armor_version=2.6.2", "-o", "again"}, "again"}}) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "ulimit -f 64 && exec \"$0\" \"$@\"",
                                     PGP_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    const Outcome result =
        run(argv, {{"PGPPATH", home_->dir().string()}, {"PGPPASS", bobPass}}, work_);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(has(result.err, "Cannot write output file '" + output + "': File too large."))
        << result.err;
    EXPECT_EQ(FilesIn(work_), before) << output;
  }
}

}  // namespace
}  // namespace pgptest
