/*
 * Signs files with throwaway keys and checks that minisign_verify accepts a signature only for the
 * right key, the exact bytes and the offered file name. The keys and their directory are made once
 * for the suite and shared by its tests, which write their release files into that directory. Each
 * refusal changes one thing about a signature known to be good, so the cause of the refusal is
 * plain. The last two tests cover the name check and the reading of the public key setting on
 * their own.
 */
#include "services/minisign.h"

#include <gtest/gtest.h>

#include "release_signing.h"

namespace orvane {
namespace {

using testing::SigningKey;
using testing::write_file;

// Everything here is static, so files written by one test are still there for the next. That is
// harmless because release() writes the same bytes each time for the same name.
class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fake::TempDir();
    mine_ = new SigningKey(dir_->path, "mine");
    other_ = new SigningKey(dir_->path, "other");
  }
  static void TearDownTestSuite() {
    // The keys were made inside the directory, so they are deleted before it.
    delete mine_;
    delete other_;
    delete dir_;
  }

  // A release file of the given name, with bytes that change with the name.
  static std::filesystem::path release(const std::string& name) {
    auto path = dir_->path / name;
    write_file(path, "release bytes of " + name + std::string(5000, '\x7f'));
    return path;
  }

  // Dereferences the result without a test, which needs a setting that parses and a suite set-up
  // that has run.
  static MinisignKey key() { return *minisign_key_from_setting(mine_->setting()); }

  static inline fake::TempDir* dir_ = nullptr;
  static inline SigningKey* mine_ = nullptr;
  static inline SigningKey* other_ = nullptr;
};

constexpr const char* kName = "orvane-1.15.0-linux-x86_64.tar.gz";

TEST_F(MinisignTest, AcceptsWhatMinisignSignsAndRefusesEveryAlteration) {
  auto file = release(kName);
  std::string data = testing::read_file(file);
  std::string good = mine_->sign(file);
  // The minisign tool confirms the signature first. If this fails, signing went wrong and the
  // checks below would say nothing about minisign_verify.
  ASSERT_EQ(testing::run("minisign -V -q -p " + testing::quoted(mine_->pub) + " -m " +
                         testing::quoted(file)),
            0);
  EXPECT_TRUE(minisign_verify(key(), good, data, kName));
  // A signature file with Windows line ends is the same signature.
  std::string crlf;
  for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(minisign_verify(key(), crlf, data, kName));

  std::string tampered = data;
  // Flips a single bit and keeps the length, so only the content differs.
  tampered[100] ^= 1;
  std::string edited = good;
  // Puts a 9 in front of the time, changing the trusted comment and leaving the signature lines as
  // they were. The text searched for must be present, or replace throws.
  edited.replace(edited.find("timestamp:"), 10, "timestamp:9");
  std::string other_sig = other_->sign(file);
  // The option makes minisign sign in its older format, which is refused even though the key is
  // the right one.
  std::string legacy = mine_->sign(file, "-l");

  struct Case {
    const char* what;
    std::string sig;
    std::string data;
    std::string name;
  };
  // For the missing last line, the search starts before the final line end and so finds the one
  // that precedes the last line. The longer name shows that the offered name must match whole and
  // not just begin alike.
  const Case cases[] = {
      {"tampered byte", good, tampered, kName},
      {"another key", other_sig, data, kName},
      {"legacy signature", legacy, data, kName},
      {"edited trusted comment", edited, data, kName},
      {"another file offered", good, data, "orvane-1.16.0-linux-x86_64.tar.gz"},
      {"a longer name offered", good, data, std::string(kName) + ".1"},
      {"no name offered", good, data, ""},
      {"truncated", good.substr(0, good.size() / 2), data, kName},
      {"last line missing", good.substr(0, good.rfind('\n', good.size() - 2)), data, kName},
      {"empty", "", data, kName},
      {"malformed", "untrusted comment: x\n!!!!\ntrusted comment: x\n????\n", data, kName},
      {"extra line", good + "more\n", data, kName},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(minisign_verify(key(), c.sig, c.data, c.name)) << c.what;
  }
}

TEST_F(MinisignTest, TheTrustedCommentMustNameTheOfferedFile) {
  // An older release, signed and genuine, offered as a newer one.
  auto older = release("orvane-1.13.0-linux-x86_64.tar.gz");
  std::string older_sig = mine_->sign(older);
  // The signature, key and bytes all belong together; only the name is wrong. The next check
  // passes with the right name and so proves that the name alone caused the refusal.
  EXPECT_FALSE(minisign_verify(key(), older_sig, testing::read_file(older), kName));
  EXPECT_TRUE(minisign_verify(key(), older_sig, testing::read_file(older),
                              "orvane-1.13.0-linux-x86_64.tar.gz"));
  // The same bytes signed as another platform's file.
  auto file = release(kName);
  auto other_platform = dir_->path / "orvane-1.15.0-darwin-aarch64.tar.gz";
  std::filesystem::copy_file(file, other_platform,
                             std::filesystem::copy_options::overwrite_existing);
  // The copy has the same bytes as the offered file, so only the name in the trusted comment can
  // tell the two apart.
  EXPECT_FALSE(
      minisign_verify(key(), mine_->sign(other_platform), testing::read_file(file), kName));
  // A trusted comment of the signer's choosing without the file name.
  EXPECT_FALSE(minisign_verify(key(), mine_->sign(file, "-t 'timestamp:1 1.15.0'"),
                               testing::read_file(file), kName));
}

TEST(MinisignNames, VersionAsAWholeNumber) {
  EXPECT_TRUE(names_version("orvane-1.15.0-linux-x86_64.tar.gz", "1.15.0"));
  EXPECT_TRUE(names_version("1.15.0.tar.gz", "1.15.0"));
  EXPECT_FALSE(names_version("orvane-11.15.0.tar.gz", "1.15.0"));
  EXPECT_FALSE(names_version("orvane-1.15.01.tar.gz", "1.15.0"));
  EXPECT_FALSE(names_version("orvane-1.15.0.1.tar.gz", "1.15.0"));
  EXPECT_FALSE(names_version("orvane.tar.gz", ""));
}

TEST(MinisignKeySetting, RefusesWhatIsNotAPublicKeyFile) {
  // The key built into the settings must itself be readable.
  EXPECT_TRUE(minisign_key_from_setting(std::string(settings::kUpdatePubkey)));
  for (const char* bad :
       {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK",
        // the key line alone, without its comment line
        "UldRQm5oVmg0aVdmWTFvOHA5dWoxNkJnSVNXS0thblp6YTZWazBjWFljQ1JybHZHdG9Ib3dURE0K"}) {
    EXPECT_FALSE(minisign_key_from_setting(bad)) << bad;
  }
}

}  // namespace
}  // namespace orvane
