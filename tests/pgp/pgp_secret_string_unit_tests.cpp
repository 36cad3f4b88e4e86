// The memory of a pass phrase.

#include "base/failure.h"
#include "base/printable.h"
#include "base/secret_string.h"
#include "cli/command_line.h"
#include "io/armor_filter.h"
#include "io/armor_writer.h"
#include "io/byte_source.h"
#include "io/output_file.h"
#include "keystore/keyblock.h"
#include "keystore/keybox.h"
#include "keystore/keyring.h"
#include "keystore/listing.h"
#include "keystore/packet_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <functional>
#include <set>

namespace pgp {
namespace {

// A pass phrase's memory: one locked buffer, overwritten when the text is
// cleared, moved rather than copied, grown without leaving its old text behind.
TEST(SecretString, KeepsOneWipedCopy) {
  SecretString phrase("secret words");
  EXPECT_EQ(phrase.view(), "secret words");
  EXPECT_TRUE(phrase == std::string_view("secret words"));
  EXPECT_FALSE(phrase == std::string_view("secret word"));
  EXPECT_FALSE(phrase == std::string_view("secret wordz"));

  SecretString moved = std::move(phrase);
  EXPECT_TRUE(phrase.empty());  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(moved.view(), "secret words");
  const SecretString copied = moved.copy();
  EXPECT_NE(copied.data(), moved.data());
  EXPECT_TRUE(copied == moved);

  rlimit lockable{};
  getrlimit(RLIMIT_MEMLOCK, &lockable);
  if (lockable.rlim_cur >= 1 << 16) {
    EXPECT_TRUE(moved.locked());
  }

  const char* const held = moved.data();
  const size_t size = moved.size();
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(std::string(held, size), std::string(size, '\0'));

  SecretString grown;
  std::string expected;
  for (int i = 0; i < 10000; ++i) {
    grown.push_back(static_cast<char>('a' + i % 26));
    expected += static_cast<char>('a' + i % 26);
  }
  EXPECT_EQ(grown.view(), expected);
  grown.pop_back();
  expected.pop_back();
  EXPECT_EQ(grown.view(), expected);
}

}  // namespace
}  // namespace pgp
