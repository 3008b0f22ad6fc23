// Encrypted keys against OpenSSL's, both ways: the keys `openssl genpkey -aes256` and
// `openssl pkcs8 -topk8 -v2 ...` write decrypt to the very key, and OpenSSL reads the ones we write.
#include "tools/sfxpack/signing/encrypted_private_key.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/signing_fixture.h"
#include "tests/test_support.h"
#include "tools/sfxpack/signing/signing_key.h"

namespace sfx {
namespace {

std::string ReadText(const std::string& path) {
  test::Bytes bytes = test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

class EncryptedKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(_WIN32)
    GTEST_SKIP() << "openssl runs on the Linux host only";
#else
    if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "openssl is not installed";
    ASSERT_EQ(OpenSsl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 "
                      "-pkeyopt dsa_paramgen_q_bits:160 -out params.pem"), 0);
    ASSERT_EQ(OpenSsl("genpkey -paramfile params.pem -out plain.key"), 0);
#endif
  }
  int OpenSsl(const std::string& arguments) {
    return std::system(("cd '" + dir.path() + "' && openssl " + arguments + " >openssl.out 2>&1").c_str());
  }
  DsaPublicKey PublicOf(const std::string& plainPem) {
    SigningKey key;
    std::string error;
    EXPECT_EQ(SigningKey::FromPrivatePem(plainPem, &key, &error), kOk) << error;
    return key.PublicKey();
  }
  test::ScratchDir dir;
};

TEST_F(EncryptedKeyTest, OpensslEncryptedKeysDecryptToTheSameKey) {
  const struct {
    const char* command;  // writes enc.key from plain.key under the passphrase "pass word"
  } cases[] = {
      {"pkcs8 -topk8 -v2 aes-256-cbc -in plain.key -passout 'pass:pass word' -out enc.key"},
      {"pkcs8 -topk8 -v2 aes-128-cbc -v2prf hmacWithSHA1 -in plain.key -passout 'pass:pass word' -out enc.key"},
      {"pkey -aes256 -in plain.key -passout 'pass:pass word' -out enc.key"},
  };
  const DsaPublicKey expected = PublicOf(ReadText(dir.File("plain.key")));
  for (const auto& c : cases) {
    ASSERT_EQ(OpenSsl(c.command), 0) << c.command << ReadText(dir.File("openssl.out"));
    const std::string encrypted = ReadText(dir.File("enc.key"));
    ASSERT_TRUE(IsEncryptedPrivateKeyPem(encrypted)) << c.command;
    std::string plain, error;
    bool wrong = false;
    ASSERT_EQ(EncryptedPrivateKey::Decrypt(encrypted, "pass word", &plain, &wrong, &error), kOk) << c.command << error;
    DsaPublicKey got = PublicOf(plain);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << c.command;
    EXPECT_NE(EncryptedPrivateKey::Decrypt(encrypted, "pass wore", &plain, &wrong, &error), kOk) << c.command;
    EXPECT_TRUE(wrong) << c.command;
    EXPECT_EQ(error, "wrong passphrase (or a damaged key)");
  }
}

TEST_F(EncryptedKeyTest, GenpkeyWithCipherIsReadToo) {
  ASSERT_EQ(OpenSsl("genpkey -paramfile params.pem -aes256 -pass pass:sekrit -out enc.key"), 0);
  ASSERT_EQ(OpenSsl("pkey -in enc.key -passin pass:sekrit -out plain2.key"), 0);
  std::string plain, error;
  bool wrong = false;
  ASSERT_EQ(EncryptedPrivateKey::Decrypt(ReadText(dir.File("enc.key")), "sekrit", &plain, &wrong, &error), kOk) << error;
  DsaPublicKey got = PublicOf(plain), expected = PublicOf(ReadText(dir.File("plain2.key")));
  EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
}

TEST_F(EncryptedKeyTest, OpensslDecryptsTheKeysWeEncrypt) {
  std::string encrypted, error;
  ASSERT_EQ(EncryptedPrivateKey::Encrypt(ReadText(dir.File("plain.key")), "ours", 1000, &encrypted, &error), kOk)
      << error;
  test::WriteFileBytes(dir.File("ours.key"), test::Bytes(encrypted.begin(), encrypted.end()));
  ASSERT_EQ(OpenSsl("pkey -in ours.key -passin pass:ours -out back.key"), 0) << ReadText(dir.File("openssl.out"));
  EXPECT_EQ(ReadText(dir.File("back.key")), ReadText(dir.File("plain.key")));
  EXPECT_NE(OpenSsl("pkey -in ours.key -passin pass:theirs -out wrong.key"), 0);
}

TEST_F(EncryptedKeyTest, DamagedEnvelopesAreRefusedWithoutAGuess) {
  ASSERT_EQ(OpenSsl("pkcs8 -topk8 -v2 aes-256-cbc -in plain.key -passout pass:x -out enc.key"), 0);
  const std::string good = ReadText(dir.File("enc.key"));
  const std::string cases[] = {
      "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMAA=\n-----END ENCRYPTED PRIVATE KEY-----\n",  // empty SEQUENCE
      good.substr(0, good.size() / 2) + "\n-----END ENCRYPTED PRIVATE KEY-----\n",           // cut short
      "-----BEGIN PRIVATE KEY-----\nMAA=\n-----END PRIVATE KEY-----\n",                       // not encrypted
  };
  for (const std::string& pem : cases) {
    std::string plain, error;
    bool wrong = true;
    EXPECT_NE(EncryptedPrivateKey::Decrypt(pem, "x", &plain, &wrong, &error), kOk) << pem;
    EXPECT_FALSE(wrong) << pem;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace sfx
