#include "common/ascii.h"
#include "common/write_all.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

std::atomic<int> interruptions{0};

void CountInterruption(int) { ++interruptions; }

// A pipe's reader that takes its bytes slowly, so that the writer blocks
// again and again on a full pipe; it never takes the writer's signals.
std::string ReadSlowly(int fd) {
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  std::string got;
  char block[8192];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.append(block, static_cast<size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return got;
}

// A write into a full pipe that a signal interrupts either fails with
// EINTR or returns what it wrote so far: both are taken up again, and the
// reader gets every byte once, in order.
TEST(WriteAllTest, InterruptedAndPartialWritesStillWriteEverything) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string text(4 << 20, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 4099);
  std::string got;
  std::thread reader([&] { got = ReadSlowly(ends[0]); });

  struct sigaction count {
  }, previous{};
  count.sa_handler = CountInterruption;  // no SA_RESTART: writes are interrupted
  ASSERT_EQ(::sigaction(SIGALRM, &count, &previous), 0);
  itimerval every{{0, 500}, {0, 500}}, off{};
  interruptions = 0;
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every, nullptr), 0);
  const bool written = common::writeAll(ends[1], text);
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);

  EXPECT_TRUE(written);
  EXPECT_GT(interruptions.load(), 0);
  EXPECT_EQ(got.size(), text.size());
  EXPECT_TRUE(got == text);
}

// A write that cannot be made says so, with the system's reason in errno.
TEST(WriteAllTest, FailedWriteIsFalseWithItsReason) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  errno = 0;
  EXPECT_FALSE(common::writeAll(ends[1], "nobody reads this"));
  EXPECT_EQ(errno, EPIPE);
  std::signal(SIGPIPE, previous);
  ::close(ends[1]);

  errno = 0;
  EXPECT_FALSE(common::writeAll(ends[1], "closed"));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(common::writeAll(ends[1], ""));  // nothing to write is no failure
}

// The bytes asked for are zeros afterwards, from the file's start whatever
// its offset was; the rest stays.
TEST(WriteAllTest, OverwriteWithZerosZeroesTheBytesAskedFor) {
  char name[] = "/tmp/velk30 zeros-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  const std::string text(200'000, 'p');
  ASSERT_TRUE(common::writeAll(fd, text));  // the offset is at the end now
  common::overwriteWithZeros(fd, 150'000);
  std::string got(text.size() + 1, 'x');
  ASSERT_EQ(::pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(text.size()));
  got.resize(text.size());
  ::close(fd);
  EXPECT_EQ(got, std::string(150'000, '\0') + std::string(50'000, 'p'));
}

// Only A-Z and a-z change case: the bytes of UTF-8 and Latin-1 letters,
// controls and signs stay as they are.
TEST(AsciiCaseTest, OnlyAsciiLettersChangeCase) {
  const struct {
    const char* name;
    std::string text, lower, upper;
  } cases[] = {
      {"ASCII letters", "PGP.Exe -kvC", "pgp.exe -kvc", "PGP.EXE -KVC"},
      {"signs around the letter range", "@[`{Zz", "@[`{zz", "@[`{ZZ"},
      {"UTF-8 letters", "\xc3\x84rger \xc3\xa4 \xc3\x9f.PGP", "\xc3\x84rger \xc3\xa4 \xc3\x9f.pgp",
       "\xc3\x84RGER \xc3\xa4 \xc3\x9f.PGP"},
      {"Latin-1 bytes", "\xc4\xe4\xff\xdf.Asc", "\xc4\xe4\xff\xdf.asc", "\xc4\xe4\xff\xdf.ASC"},
      {"controls and a NUL", std::string("A\0\tb\n", 5), std::string("a\0\tb\n", 5),
       std::string("A\0\tB\n", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common::asciiLowered(c.text), c.lower);
    EXPECT_EQ(common::asciiUppered(c.text), c.upper);
    EXPECT_TRUE(common::asciiEqualNoCase(c.lower, c.upper));
  }
}

TEST(AsciiCaseTest, EqualNoCaseComparesAsciiLettersOnly) {
  const struct {
    const char* name;
    std::string a, b;
    bool equal;
  } cases[] = {
      {"case differs", "PubRing", "pubring", true},
      {"lengths differ", "pubring", "pubring.", false},
      {"UTF-8 letters of other case", "\xc3\x84", "\xc3\xa4", false},
      {"Latin-1 letters of other case", "\xc4", "\xe4", false},
      {"a sign next to a letter", "[", "{", false},
      {"both empty", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common::asciiEqualNoCase(c.a, c.b), c.equal);
  }
}

}  // namespace
