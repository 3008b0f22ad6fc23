#include "tools/sfxpack/signing/signing_key.h"

#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>

#include <cstring>

#include "sfxstub/verify/dsa_signature.h"
#include "sfxstub/verify/key_block.h"
#include "tests/signing_fixture.h"

namespace sfx {
namespace {

bool SameKey(const DsaPublicKey& a, const DsaPublicKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One generated key per test program: making the primes takes a moment.
const SigningKey& GeneratedKey() {
  static const SigningKey key = [] {
    SigningKey made;
    std::string error;
    EXPECT_EQ(SigningKey::Generate(&made, &error), kOk) << error;
    return made;
  }();
  return key;
}

TEST(SigningKey, GeneratesKeysOfTheStubsSizesThatSignAndVerify) {
  const SigningKey& key = GeneratedKey();
  ASSERT_FALSE(key.empty());
  const DsaPublicKey publicKey = key.PublicKey();
  EXPECT_GE(publicKey.p[0], 0x80) << "p has 1024 bits";
  EXPECT_GE(publicKey.q[0], 0x80) << "q has 160 bits";
  EXPECT_EQ(publicKey.p[127] & 1, 1);
  EXPECT_FALSE(SameKey(publicKey, test::TestPublicKey()));

  uint8_t digest[16] = {1, 2, 3}, signature[40];
  std::string error;
  ASSERT_EQ(key.SignDigest(digest, signature, &error), kOk) << error;
  EXPECT_EQ(VerifyDsaSignature(digest, signature, 40, publicKey), kOk);
  EXPECT_EQ(VerifyDsaSignature(digest, signature, 40, test::TestPublicKey()), kBadSignature);
}

TEST(SigningKey, PemRoundTripsKeepTheKey) {
  for (const SigningKey* key : {&GeneratedKey(), &test::TestSigningKey()}) {
    std::string privatePem, publicPem, error;
    ASSERT_EQ(key->WritePrivatePem(&privatePem, &error), kOk) << error;
    ASSERT_EQ(key->WritePublicPem(&publicPem, &error), kOk) << error;
    EXPECT_EQ(privatePem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(publicPem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);

    SigningKey reread;
    ASSERT_EQ(SigningKey::FromPrivatePem(privatePem, &reread, &error), kOk) << error;
    EXPECT_TRUE(SameKey(reread.PublicKey(), key->PublicKey()));
    uint8_t digest[16] = {9}, first[40], second[40];
    ASSERT_EQ(key->SignDigest(digest, first, &error), kOk);
    ASSERT_EQ(reread.SignDigest(digest, second, &error), kOk);
    EXPECT_EQ(0, std::memcmp(first, second, 40)) << "same private value, same signature";

    DsaPublicKey fromPublic{}, fromPrivate{};
    ASSERT_EQ(ReadPublicKeyPem(publicPem, &fromPublic, &error), kOk) << error;
    ASSERT_EQ(ReadPublicKeyPem(privatePem, &fromPrivate, &error), kOk) << error;
    EXPECT_TRUE(SameKey(fromPublic, key->PublicKey()));
    EXPECT_TRUE(SameKey(fromPrivate, key->PublicKey()));

    std::string rewritten;
    ASSERT_EQ(WritePublicKeyPem(fromPublic, &rewritten, &error), kOk) << error;
    EXPECT_EQ(rewritten, publicPem);
  }
}

TEST(SigningKey, TheFixedTestKeyReadsFromOpenSslsPem) {
  SigningKey key;
  std::string error;
  ASSERT_EQ(SigningKey::FromPrivatePem(test::TestPrivateKeyPem(), &key, &error), kOk) << error;
  // PEM text may come with other lines around it and with CRLF line ends.
  std::string wrapped = "comment line\r\n" + test::TestPrivateKeyPem();
  for (size_t at = 0; (at = wrapped.find('\n', at)) != std::string::npos; at += 2) wrapped.insert(at, "\r");
  SigningKey fromWrapped;
  ASSERT_EQ(SigningKey::FromPrivatePem(wrapped, &fromWrapped, &error), kOk) << error;
  EXPECT_TRUE(SameKey(fromWrapped.PublicKey(), key.PublicKey()));
}

std::string Pem(const std::string& label, const std::string& der) {
  std::string body;
  CryptoPP::StringSource(der, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(body)));
  return "-----BEGIN " + label + "-----\n" + body + "-----END " + label + "-----\n";
}

TEST(SigningKey, RefusesWhatIsNotAUsableDsaKey) {
  std::string privatePem, publicPem, error;
  ASSERT_EQ(test::TestSigningKey().WritePrivatePem(&privatePem, &error), kOk);
  ASSERT_EQ(test::TestSigningKey().WritePublicPem(&publicPem, &error), kOk);

  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::RSA::PrivateKey rsa;
  rsa.GenerateRandom(rng, CryptoPP::MakeParameters(CryptoPP::Name::ModulusSize(), 1024));
  std::string rsaDer;
  CryptoPP::StringSink rsaSink(rsaDer);
  rsa.Save(rsaSink);

  std::string truncated = privatePem;
  truncated.erase(truncated.find("-----END"));
  truncated.erase(truncated.size() / 2);
  truncated += "\n-----END PRIVATE KEY-----\n";

  const std::string cases[] = {
      "", "not a key", publicPem, truncated, Pem("PRIVATE KEY", rsaDer),
      Pem("PRIVATE KEY", "\x30\x03\x02\x01\x00"),
      "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIB\n-----END ENCRYPTED PRIVATE KEY-----\n",
  };
  for (const std::string& pem : cases) {
    SigningKey key;
    error.clear();
    EXPECT_EQ(SigningKey::FromPrivatePem(pem, &key, &error), kErrorFileInvalid) << pem;
    EXPECT_FALSE(error.empty()) << pem;
    EXPECT_TRUE(key.empty());
    DsaPublicKey publicKey{};
    if (pem != publicPem) {
      EXPECT_EQ(ReadPublicKeyPem(pem, &publicKey, &error), kErrorFileInvalid) << pem;
    }
    EXPECT_TRUE(IsZeroKey(publicKey));
  }
}

TEST(SigningKey, RefusesComponentsOfOtherSizesOrOutsideTheGroup) {
  const DsaPublicKey good = test::TestPublicKey();
  auto bytes = [](const uint8_t* field, size_t size) { return std::vector<uint8_t>(field, field + size); };
  const std::vector<uint8_t> p = bytes(good.p, 128), q = bytes(good.q, 20), g = bytes(good.g, 128);
  std::vector<uint8_t> shortQ(q.begin() + 1, q.end());
  std::vector<uint8_t> otherQ = q;
  otherQ[19] ^= 2;
  std::vector<uint8_t> x(20, 0x11);
  SigningKey key;
  std::string error;
  EXPECT_EQ(SigningKey::FromComponents(p, q, g, x, &key, &error), kOk) << error;
  EXPECT_EQ(SigningKey::FromComponents(p, shortQ, g, x, &key, &error), kErrorFileInvalid);
  EXPECT_EQ(SigningKey::FromComponents(p, otherQ, g, x, &key, &error), kErrorFileInvalid);
  EXPECT_EQ(SigningKey::FromComponents(p, q, g, std::vector<uint8_t>(), &key, &error), kErrorFileInvalid);
  EXPECT_EQ(SigningKey::FromComponents(p, q, g, q, &key, &error), kErrorFileInvalid) << "x = q";
  // p - 1 has order 2, not q.
  CryptoPP::Integer pMinusOne(p.data(), p.size());
  pMinusOne -= 1;
  std::vector<uint8_t> orderTwo(128);
  pMinusOne.Encode(orderTwo.data(), orderTwo.size());
  EXPECT_EQ(SigningKey::FromComponents(p, q, orderTwo, x, &key, &error), kErrorFileInvalid) << "g of order 2";
}

// A group whose 160-bit q is the product of two primes yet divides p - 1, p a 1024-bit prime, and g
// of order q: only a primality test of q tells it from a real key.
TEST(SigningKey, RefusesAGroupWhoseSubgroupOrderIsNotPrime) {
  using CryptoPP::Integer;
  CryptoPP::AutoSeededRandomPool rng;
  // Two 80-bit primes over 1.5 * 2^79: their product has exactly 160 bits.
  const Integer low = Integer::Power2(79) * 3 / 2, high = Integer::Power2(80) - 1;
  const Integer q = Integer(rng, low, high, Integer::PRIME) * Integer(rng, low, high, Integer::PRIME);
  ASSERT_EQ(q.BitCount(), 160u);
  Integer p;
  do {
    const Integer k(rng, Integer::Power2(1022) / q + 1, (Integer::Power2(1023) - 1) / q);
    p = k * q * 2 + 1;
  } while (p.BitCount() != 1024 || !CryptoPP::IsPrime(p));
  const Integer g = a_exp_b_mod_c(2, (p - 1) / q, p);
  auto field = [](const Integer& value, size_t size) {
    std::vector<uint8_t> out(size);
    value.Encode(out.data(), size);
    return out;
  };
  SigningKey key;
  std::string error;
  EXPECT_EQ(SigningKey::FromComponents(field(p, 128), field(q, 20), field(g, 128), std::vector<uint8_t>(20, 0x11),
                                       &key, &error),
            kErrorFileInvalid);
  EXPECT_TRUE(key.empty());
}

TEST(SigningKey, AnEmptyKeySignsAndWritesNothing) {
  SigningKey empty;
  uint8_t digest[16] = {}, signature[40];
  std::string pem, error;
  EXPECT_EQ(empty.SignDigest(digest, signature, &error), kErrorFileInvalid);
  EXPECT_EQ(empty.WritePrivatePem(&pem, &error), kErrorFileInvalid);
  EXPECT_EQ(empty.WritePublicPem(&pem, &error), kErrorFileInvalid);
  EXPECT_TRUE(IsZeroKey(empty.PublicKey()));
  EXPECT_EQ(WritePublicKeyPem(DsaPublicKey{}, &pem, &error), kErrorFileInvalid);
}

}  // namespace
}  // namespace sfx
