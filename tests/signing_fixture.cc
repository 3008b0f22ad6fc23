#include "tests/signing_fixture.h"

#include <gtest/gtest.h>

#include "tools/sfxpack/signing/signature_records.h"

namespace sfx {
namespace test {
namespace {

SigningKey LoadOrFail(const std::string& pem) {
  SigningKey key;
  std::string error;
  if (SigningKey::FromPrivatePem(pem, &key, &error) != kOk) {
    ADD_FAILURE() << "fixed test key unreadable: " << error;
  }
  return key;
}

}  // namespace

const std::string& TestPrivateKeyPem() {
  static const std::string pem = R"(-----BEGIN PRIVATE KEY-----
MIIBSwIBADCCASsGByqGSM44BAEwggEeAoGBAIfovhjLyeRWNjieUuikDdPnmV/X
auFIVTefgry11ZS6KDHbVd8FIWIilj/Ds8npJfgHlZEqFclmoRRy9RkjZ4MuT+yZ
NCbeo61p1GAGU5Woz/frbbPHxSqqQVwPv5BtsZyu4QXF0fYX1xM8oE6yx5Xtwpff
TVyjB78GdpgIH35LAhUAvnejkDFWfVfdcxrxOJo4UF34ucsCgYAhDnlz5vhh6jJZ
2+LEJP6nsWdq7xnOaYTCq6T+CRjwPqH7HzSvgoTSGae4zruObAJpMlCG70rW5Wmv
HGMe+8VkgZHi6kUr2R0Xw3SeoSJD7cHACi4HkZKjGz6jBT/Pyij0uzGvveD422Vo
onSQQJoGtKFES71w07xbpZEX47RKaQQXAhUAtmR/57/7/lWw8ljqBYIqXikOxAQ=
-----END PRIVATE KEY-----
)";
  return pem;
}

const std::string& OtherPrivateKeyPem() {
  static const std::string pem = R"(-----BEGIN PRIVATE KEY-----
MIIBTAIBADCCASwGByqGSM44BAEwggEfAoGBAL40OGCZAOsjwvg2WTnd4nohpDC4
iiwp6Ed+J9ap10vycURPFthRbQKdv3bX8aIO8YvEL7dwdfeoIODO++yb07mdifVV
otMPum3EBlY7XFRGS9X9bffMmjfuD/BR5GT0KyfAchkjEGs5RNzofSYp/wpGYC+v
mmpNYVaOHl7FtcK9AhUAuuXJ4QWZtpgqmC2EEHEF7KvQh70CgYEAkS5pJjQRPAUV
jHR4jXMdEDYs33xx1pSfXBQ2Jj3f/H1RK/+aK61sfbIZSiaBhjWAYI3WtpaPy7vt
ZoT1BBpOeDwtB1RL6d7x744sRnD9WIKTPBSKklQwjfcJFgm/J5Bt0p6CC+EhlYG9
P0HnXLNkSEmrLSYTCdFce9nKT1wKKPEEFwIVAIDkKmmKqOlEXK5eqXHZ4qNX53EJ
-----END PRIVATE KEY-----
)";
  return pem;
}

const SigningKey& TestSigningKey() {
  static const SigningKey key = LoadOrFail(TestPrivateKeyPem());
  return key;
}

const SigningKey& OtherSigningKey() {
  static const SigningKey key = LoadOrFail(OtherPrivateKeyPem());
  return key;
}

const DsaPublicKey& TestPublicKey() {
  static const DsaPublicKey key = TestSigningKey().PublicKey();
  return key;
}

const DsaPublicKey& OtherPublicKey() {
  static const DsaPublicKey key = OtherSigningKey().PublicKey();
  return key;
}

Bytes SignedPackage(const Bytes& package, SignatureKind kind) {
  return SignedPackage(package, kind, TestSigningKey());
}

Bytes SignedPackage(const Bytes& package, SignatureKind kind, const SigningKey& key) {
  Bytes signedPackage = package;
  std::string error;
  ResultCode result = SignPackage(key, kind, &signedPackage, &error);
  if (result != kOk) ADD_FAILURE() << "signing failed with " << result << ": " << error;
  return signedPackage;
}

std::string Hex(const uint8_t* bytes, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

}  // namespace test
}  // namespace sfx
