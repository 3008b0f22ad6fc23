// The signer's side of the package signature: DSA keys with a 1024-bit p and a 160-bit q, stored as
// PEM in the formats OpenSSL uses (PKCS#8 "PRIVATE KEY", SubjectPublicKeyInfo "PUBLIC KEY"), and
// deterministic signatures over the 16-byte MD5 digest that the stub checks.
#ifndef SFXSTUB_TOOLS_SFXPACK_SIGNING_SIGNING_KEY_H_
#define SFXSTUB_TOOLS_SFXPACK_SIGNING_SIGNING_KEY_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sfxstub/result_code.h"
#include "sfxstub/verify/dsa_public_key.h"

namespace sfx {

// Every operation returns 0, or 1006 with a reason in *error (which may be null) when a key is
// malformed, of another kind or size, or fails validation.
class SigningKey {
 public:
  // An empty key: it signs nothing and writes nothing.
  SigningKey() = default;

  // A fresh key pair from the system's random source (takes a moment: the primes are new).
  static ResultCode Generate(SigningKey* key, std::string* error);
  // Reads a "-----BEGIN PRIVATE KEY-----" PEM (unencrypted PKCS#8), as `openssl genpkey` writes it.
  static ResultCode FromPrivatePem(const std::string& pem, SigningKey* key, std::string* error);
  // From the domain parameters and the private value, unsigned big-endian.
  static ResultCode FromComponents(const std::vector<uint8_t>& p, const std::vector<uint8_t>& q,
                                   const std::vector<uint8_t>& g, const std::vector<uint8_t>& x,
                                   SigningKey* key, std::string* error);

  bool empty() const { return x_.empty(); }
  // The public half in the stub's fixed-width form, ready to be stamped; all zero when empty.
  DsaPublicKey PublicKey() const;
  ResultCode WritePrivatePem(std::string* pem, std::string* error) const;
  ResultCode WritePublicPem(std::string* pem, std::string* error) const;

  // Signs a 16-byte MD5 digest the way the stub verifies it: H is the digest read big-endian, whole.
  // signature receives r then s, 20 bytes each, big-endian. The same key and digest always give the
  // same signature (the nonce follows RFC 6979 with HMAC-SHA-256).
  ResultCode SignDigest(const uint8_t digest[16], uint8_t signature[40], std::string* error) const;
  // The same over a hash of any length, which enters as its leftmost 160 bits (as DSA does for
  // longer hashes); the 16-byte MD5 digest is taken whole.
  ResultCode SignHash(const uint8_t* hash, size_t length, uint8_t signature[40],
                      std::string* error) const;

 private:
  // Unsigned big-endian, without leading zero bytes.
  std::vector<uint8_t> p_, q_, g_, y_, x_;
};

// A "-----BEGIN PUBLIC KEY-----" PEM, or the public half of a "-----BEGIN PRIVATE KEY-----" PEM, in
// the stub's fixed-width form. The key must be DSA with a 1024-bit p and a 160-bit q.
ResultCode ReadPublicKeyPem(const std::string& pem, DsaPublicKey* key, std::string* error);
// The key's SubjectPublicKeyInfo in DER, the bytes its PEM form encodes. Checks the sizes only,
// not the numbers (the PEM writer validates them too).
ResultCode WritePublicKeyDer(const DsaPublicKey& key, std::string* der, std::string* error);
// The key as a "-----BEGIN PUBLIC KEY-----" PEM. Fails on the all-zero key and on malformed keys.
ResultCode WritePublicKeyPem(const DsaPublicKey& key, std::string* pem, std::string* error);

}  // namespace sfx

#endif  // SFXSTUB_TOOLS_SFXPACK_SIGNING_SIGNING_KEY_H_
