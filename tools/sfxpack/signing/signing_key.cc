#include "tools/sfxpack/signing/signing_key.h"

#include <cryptopp/argnames.h>
#include <cryptopp/base64.h>
#include <cryptopp/dsa.h>
#include <cryptopp/filters.h>
#include <cryptopp/integer.h>
#include <cryptopp/nbtheory.h>
#include <cryptopp/osrng.h>

#include <cstring>
#include <exception>

#include "tools/sfxpack/signing/rfc6979.h"

namespace sfx {
namespace {

using CryptoPP::Integer;

constexpr unsigned kModulusBits = 1024;
constexpr unsigned kSubgroupBits = 160;
// A public key someone hands over is tested whole: primality of p and q, q | p-1, g of order q.
constexpr unsigned kPublicValidationLevel = 2;
constexpr char kPrivateLabel[] = "PRIVATE KEY";
constexpr char kPublicLabel[] = "PUBLIC KEY";

ResultCode Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return kErrorFileInvalid;
}

std::vector<uint8_t> Encode(const Integer& value) {
  std::vector<uint8_t> out(value.ByteCount());
  if (!out.empty()) value.Encode(out.data(), out.size());
  return out;
}

Integer Decode(const std::vector<uint8_t>& bytes) {
  return bytes.empty() ? Integer::Zero() : Integer(bytes.data(), bytes.size());
}

// value right-aligned into a fixed-width big-endian field; false when it does not fit.
bool EncodeField(const Integer& value, uint8_t* field, size_t size) {
  if (value.ByteCount() > size) return false;
  value.Encode(field, size);
  return true;
}

Integer DecodeField(const uint8_t* field, size_t size) { return Integer(field, size); }

// The text between "-----BEGIN label-----" and "-----END label-----", base64-decoded.
bool PemBody(const std::string& pem, const std::string& label, std::string* der) {
  const std::string begin = "-----BEGIN " + label + "-----";
  const std::string end = "-----END " + label + "-----";
  const size_t start = pem.find(begin);
  if (start == std::string::npos) return false;
  const size_t stop = pem.find(end, start + begin.size());
  if (stop == std::string::npos) return false;
  const std::string body = pem.substr(start + begin.size(), stop - start - begin.size());
  if (body.find(':') != std::string::npos) return false;  // headers: an encrypted legacy key
  der->clear();
  CryptoPP::StringSource(body, true, new CryptoPP::Base64Decoder(new CryptoPP::StringSink(*der)));
  return !der->empty();
}

// DER text as PEM under label.
std::string PemText(const std::string& label, const std::string& der) {
  std::string body;
  CryptoPP::StringSource(der, true,
                         new CryptoPP::Base64Encoder(new CryptoPP::StringSink(body), true, 64));
  if (!body.empty() && body.back() != '\n') body += '\n';
  return "-----BEGIN " + label + "-----\n" + body + "-----END " + label + "-----\n";
}

// The key's DER form (PKCS#8 for a private key, SubjectPublicKeyInfo for a public one) as PEM.
template <typename Key>
std::string Pem(const std::string& label, const Key& key) {
  std::string der;
  CryptoPP::StringSink sink(der);
  key.Save(sink);
  return PemText(label, der);
}

// The sizes the stub's key block and signature records hold: p of 1024 bits, q of 160 bits.
bool CheckSizes(const Integer& p, const Integer& q, std::string* why) {
  if (p.BitCount() != kModulusBits || q.BitCount() != kSubgroupBits) {
    *why = "the key is DSA with a " + std::to_string(p.BitCount()) + "-bit p and a " +
           std::to_string(q.BitCount()) + "-bit q; the stub takes a 1024-bit p and a 160-bit q";
    return false;
  }
  return true;
}

bool Invalid(std::string* why) {
  *why = "the DSA key fails validation (its numbers do not form a valid key)";
  return false;
}

bool ValidPublic(const CryptoPP::DSA::PublicKey& key, std::string* why) {
  CryptoPP::AutoSeededRandomPool rng;
  return key.Validate(rng, kPublicValidationLevel) || Invalid(why);
}

// The signer's own key, loaded on every build: everything a damaged or mismatched key breaks is
// checked (q | p-1, q prime, g of order q, x in range), all but p's primality, a test on 1024 bits
// that took a third of a small build's time. p comes from the key's maker (keygen, openssl), and a
// changed bit in it already breaks q | p-1.
bool ValidPrivate(const CryptoPP::DSA::PrivateKey& key, std::string* why) {
  CryptoPP::AutoSeededRandomPool rng;
  const auto& group = key.GetGroupParameters();
  const Integer& p = group.GetModulus();
  const Integer& q = group.GetSubgroupOrder();
  return (key.Validate(rng, 1) && CryptoPP::VerifyPrime(rng, q, 1) &&
          a_exp_b_mod_c(group.GetGenerator(), q, p) == Integer::One()) ||
         Invalid(why);
}

bool ToStubForm(const CryptoPP::DSA::PublicKey& key, DsaPublicKey* out, std::string* why) {
  const auto& group = key.GetGroupParameters();
  const Integer& p = group.GetModulus();
  const Integer& q = group.GetSubgroupOrder();
  if (!CheckSizes(p, q, why) || !ValidPublic(key, why)) return false;
  DsaPublicKey fields{};
  if (!EncodeField(p, fields.p, sizeof fields.p) || !EncodeField(q, fields.q, sizeof fields.q) ||
      !EncodeField(group.GetGenerator(), fields.g, sizeof fields.g) ||
      !EncodeField(key.GetPublicElement(), fields.y, sizeof fields.y)) {
    *why = "the key's numbers are wider than the key block holds";
    return false;
  }
  *out = fields;
  return true;
}

bool LoadPrivate(const std::string& pem, CryptoPP::DSA::PrivateKey* key, std::string* why) {
  std::string der;
  if (!PemBody(pem, kPrivateLabel, &der)) {
    *why = "no unencrypted \"-----BEGIN PRIVATE KEY-----\" block";
    return false;
  }
  try {
    CryptoPP::StringSource source(der, true);
    key->Load(source);
  } catch (const std::exception&) {
    *why = "the private key is not a PKCS#8 DSA key";
    return false;
  }
  return true;
}

}  // namespace

ResultCode SigningKey::Generate(SigningKey* key, std::string* error) {
  try {
    CryptoPP::AutoSeededRandomPool rng;
    CryptoPP::DSA::PrivateKey generated;
    generated.GenerateRandom(rng, CryptoPP::MakeParameters(CryptoPP::Name::ModulusSize(),
                                                           static_cast<int>(kModulusBits))(
                                      CryptoPP::Name::SubgroupOrderSize(),
                                      static_cast<int>(kSubgroupBits)));
    const auto& group = generated.GetGroupParameters();
    return FromComponents(Encode(group.GetModulus()), Encode(group.GetSubgroupOrder()),
                          Encode(group.GetGenerator()), Encode(generated.GetPrivateExponent()), key,
                          error);
  } catch (const std::exception& e) {
    return Fail(error, std::string("key generation failed: ") + e.what());
  }
}

ResultCode SigningKey::FromPrivatePem(const std::string& pem, SigningKey* key, std::string* error) {
  std::string why;
  try {
    CryptoPP::DSA::PrivateKey loaded;
    if (!LoadPrivate(pem, &loaded, &why)) return Fail(error, why);
    const auto& group = loaded.GetGroupParameters();
    return FromComponents(Encode(group.GetModulus()), Encode(group.GetSubgroupOrder()),
                          Encode(group.GetGenerator()), Encode(loaded.GetPrivateExponent()), key,
                          error);
  } catch (const std::exception& e) {
    return Fail(error, std::string("the private key cannot be read: ") + e.what());
  }
}

ResultCode SigningKey::FromComponents(const std::vector<uint8_t>& p, const std::vector<uint8_t>& q,
                                      const std::vector<uint8_t>& g, const std::vector<uint8_t>& x,
                                      SigningKey* key, std::string* error) {
  std::string why;
  try {
    const Integer pValue = Decode(p), qValue = Decode(q), gValue = Decode(g), xValue = Decode(x);
    if (!CheckSizes(pValue, qValue, &why)) return Fail(error, why);
    CryptoPP::DSA::PrivateKey candidate;
    candidate.Initialize(pValue, qValue, gValue, xValue);
    if (!ValidPrivate(candidate, &why)) return Fail(error, why);
    SigningKey made;
    made.p_ = Encode(pValue);
    made.q_ = Encode(qValue);
    made.g_ = Encode(gValue);
    made.x_ = Encode(xValue);
    made.y_ = Encode(a_exp_b_mod_c(gValue, xValue, pValue));
    *key = std::move(made);
    return kOk;
  } catch (const std::exception& e) {
    return Fail(error, std::string("not a usable DSA key: ") + e.what());
  }
}

DsaPublicKey SigningKey::PublicKey() const {
  DsaPublicKey out{};
  if (empty()) return out;
  EncodeField(Decode(p_), out.p, sizeof out.p);
  EncodeField(Decode(q_), out.q, sizeof out.q);
  EncodeField(Decode(g_), out.g, sizeof out.g);
  EncodeField(Decode(y_), out.y, sizeof out.y);
  return out;
}

ResultCode SigningKey::WritePrivatePem(std::string* pem, std::string* error) const {
  if (empty()) return Fail(error, "no key");
  try {
    CryptoPP::DSA::PrivateKey key;
    key.Initialize(Decode(p_), Decode(q_), Decode(g_), Decode(x_));
    *pem = Pem(kPrivateLabel, key);
    return kOk;
  } catch (const std::exception& e) {
    return Fail(error, std::string("the private key cannot be written: ") + e.what());
  }
}

ResultCode SigningKey::WritePublicPem(std::string* pem, std::string* error) const {
  if (empty()) return Fail(error, "no key");
  return WritePublicKeyPem(PublicKey(), pem, error);
}

ResultCode SigningKey::SignDigest(const uint8_t digest[16], uint8_t signature[40],
                                  std::string* error) const {
  return SignHash(digest, 16, signature, error);
}

ResultCode SigningKey::SignHash(const uint8_t* hash, size_t length, uint8_t signature[40],
                                std::string* error) const {
  if (empty()) return Fail(error, "no key");
  try {
    const Integer p = Decode(p_), q = Decode(q_), g = Decode(g_), x = Decode(x_);
    const Integer h = HashToInteger(hash, length, q);
    Rfc6979Nonces nonces(x, q, hash, length);
    for (;;) {
      const Integer k = nonces.Next();
      const Integer r = a_exp_b_mod_c(g, k, p) % q;
      if (r.IsZero()) continue;
      const Integer s = a_times_b_mod_c(k.InverseMod(q), (h + x * r) % q, q);
      if (s.IsZero()) continue;
      const size_t n = q.ByteCount();
      r.Encode(signature, n);
      s.Encode(signature + n, n);
      return kOk;
    }
  } catch (const std::exception& e) {
    return Fail(error, std::string("signing failed: ") + e.what());
  }
}

ResultCode ReadPublicKeyPem(const std::string& pem, DsaPublicKey* key, std::string* error) {
  std::string why;
  try {
    CryptoPP::DSA::PublicKey publicKey;
    std::string der;
    if (PemBody(pem, kPublicLabel, &der)) {
      try {
        CryptoPP::StringSource source(der, true);
        publicKey.Load(source);
      } catch (const std::exception&) {
        return Fail(error, "the public key is not a DSA SubjectPublicKeyInfo");
      }
    } else if (pem.find("-----BEGIN " + std::string(kPrivateLabel) + "-----") != std::string::npos) {
      CryptoPP::DSA::PrivateKey privateKey;
      if (!LoadPrivate(pem, &privateKey, &why)) return Fail(error, why);
      privateKey.MakePublicKey(publicKey);
    } else {
      return Fail(error, "no \"-----BEGIN PUBLIC KEY-----\" or \"-----BEGIN PRIVATE KEY-----\" block");
    }
    if (!ToStubForm(publicKey, key, &why)) return Fail(error, why);
    return kOk;
  } catch (const std::exception& e) {
    return Fail(error, std::string("the key cannot be read: ") + e.what());
  }
}

namespace {

// The key's SubjectPublicKeyInfo DER; validate adds the primality and group checks (which cost
// milliseconds: a fingerprint does not need them, a key file written for others does).
ResultCode EncodePublicKey(const DsaPublicKey& key, bool validate, std::string* der, std::string* error) {
  std::string why;
  try {
    const Integer p = DecodeField(key.p, sizeof key.p), q = DecodeField(key.q, sizeof key.q);
    if (!CheckSizes(p, q, &why)) return Fail(error, why);
    CryptoPP::DSA::PublicKey publicKey;
    publicKey.Initialize(p, q, DecodeField(key.g, sizeof key.g), DecodeField(key.y, sizeof key.y));
    if (validate && !ValidPublic(publicKey, &why)) return Fail(error, why);
    der->clear();
    CryptoPP::StringSink sink(*der);
    publicKey.Save(sink);
    return kOk;
  } catch (const std::exception& e) {
    return Fail(error, std::string("the public key cannot be written: ") + e.what());
  }
}

}  // namespace

ResultCode WritePublicKeyDer(const DsaPublicKey& key, std::string* der, std::string* error) {
  return EncodePublicKey(key, false, der, error);
}

ResultCode WritePublicKeyPem(const DsaPublicKey& key, std::string* pem, std::string* error) {
  std::string der;
  ResultCode result = EncodePublicKey(key, true, &der, error);
  if (result == kOk) *pem = PemText(kPublicLabel, der);
  return result;
}

}  // namespace sfx
