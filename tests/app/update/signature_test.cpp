// The minisign check of a package, with keys and signatures the minisign
// command makes for each run: both signature kinds verify, and every kind of
// forgery or mix-up is refused with its sentence.
#include "app/update/update_signature.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "update_fixture.h"

namespace tarnel::app {
namespace {

using namespace test;

class SignatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file and the string must hold the same bytes: signing reads the file, while
    // verify_minisign is given the string.
    tarnel::test::write_file(package, body);
    // Two separate key pairs, so that a signature can be well formed and still come from the wrong
    // one.
    key = make_key(dir.path(), "maker");
    other = make_key(dir.path(), "other");
  }

  tarnel::test::TempDir dir;
  fs::path package = dir / "tarnel-0.2.0.tar.gz";
  std::string body = "the package's bytes\n";
  MinisignKey key;
  MinisignKey other;
};

TEST_F(SignatureTest, BothSignatureKindsVerify) {
  for (bool legacy : {false, true}) {
    // The trusted comment is a list of fields separated by tabs, and the version is found although
    // it comes after the timestamp.
    const std::string signature = sign(key, package, "timestamp:1700000000\tversion:0.2.0", legacy);
    auto verified = verify_minisign(body, signature, key.pubkey, "0.2.0");
    EXPECT_TRUE(verified.ok()) << (legacy ? "Ed: " : "ED: ") << verified.error().display();
  }
}

TEST_F(SignatureTest, RefusesWhatDoesNotProveThePackage) {
  const std::string good = sign(key, package, "version:0.2.0");
  // The signature line with its algorithm changed from "ED" to "EX".
  std::string raw = unbase64(signature_lines(good).at(1));
  // Only the second byte of the decoded line changes; the rest stays as signed, so the algorithm
  // is the one thing wrong with it.
  raw[1] = 'X';
  const std::string wrong_algorithm = with_line(good, 1, base64(raw));

  struct Case {
    const char* what;
    std::string body;
    std::string signature;
    std::string pubkey;
    std::string announced;
    std::string error;
  };
  const Case cases[] = {
      {"altered body", body + "x", good, key.pubkey, "0.2.0", std::string(kVerificationFailedText)},
      {"another key", body, sign(other, package, "version:0.2.0"), key.pubkey, "0.2.0",
       std::string(kDifferentKeyText)},
      {"tampered trusted comment", body, with_line(good, 2, "trusted comment: version:0.3.0"), key.pubkey,
       "0.3.0", std::string(kVerificationFailedText)},
      {"signed for another version", body, sign(key, package, "timestamp:1\tversion:0.1.9"), key.pubkey,
       "0.2.0", signed_version_mismatch("0.1.9", "0.2.0")},
      {"no version signed", body, sign(key, package, "timestamp:1\tfile:tarnel-0.2.0.tar.gz"), key.pubkey,
       "0.2.0", std::string(kNoSignedVersionText)},
      {"signature not Base64", body, "not base64!", key.pubkey, "0.2.0", std::string(kInvalidEncodingText)},
      {"key not Base64", body, good, "RWQ*", "0.2.0", std::string(kInvalidEncodingText)},
      {"signature line cut short", body, with_line(good, 1, base64("ED1234")), key.pubkey, "0.2.0",
       std::string(kInvalidEncodingText)},
      {"wrong algorithm", body, wrong_algorithm, key.pubkey, "0.2.0", std::string(kUnexpectedAlgorithmText)},
  };
  for (const Case& c : cases) {
    auto verified = verify_minisign(c.body, c.signature, c.pubkey, c.announced);
    ASSERT_FALSE(verified.ok()) << c.what;
    // Comparing the exact sentence shows that each case is refused for its own reason and not by
    // some earlier check.
    EXPECT_EQ(verified.error().display(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace tarnel::app
