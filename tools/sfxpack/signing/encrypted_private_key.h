// Private keys encrypted with a passphrase: PKCS#8 EncryptedPrivateKeyInfo under PBES2 (RFC 8018),
// with PBKDF2 (HMAC-SHA-256 or HMAC-SHA-1) and AES-CBC, the form `openssl genpkey -aes256` and
// `openssl pkcs8 -topk8 -v2 aes-256-cbc` write ("-----BEGIN ENCRYPTED PRIVATE KEY-----"). Crypto++
// has the primitives but no reader for this envelope, so the envelope is read and written here.
#ifndef SFXSTUB_TOOLS_SFXPACK_SIGNING_ENCRYPTED_PRIVATE_KEY_H_
#define SFXSTUB_TOOLS_SFXPACK_SIGNING_ENCRYPTED_PRIVATE_KEY_H_

#include <string>

#include "sfxstub/result_code.h"

namespace sfx {

constexpr char kEncryptedPrivateKeyLabel[] = "ENCRYPTED PRIVATE KEY";

// True when pem holds an encrypted PKCS#8 block.
bool IsEncryptedPrivateKeyPem(const std::string& pem);

// Every operation returns 0, or 1006 with a one-line reason in *error. A wrong passphrase is told
// apart from a damaged or unsupported envelope where the data allow (the padding and the DER inside
// are checked), and then *wrongPassphrase is set.
class EncryptedPrivateKey {
 public:
  // The "-----BEGIN PRIVATE KEY-----" PEM inside an encrypted one.
  static ResultCode Decrypt(const std::string& encryptedPem, const std::string& passphrase, std::string* plainPem,
                            bool* wrongPassphrase, std::string* error);
  // An unencrypted "PRIVATE KEY" PEM sealed under passphrase: PBKDF2-HMAC-SHA-256 with a fresh
  // 16-byte salt and iterations rounds, AES-256-CBC with a fresh IV.
  static ResultCode Encrypt(const std::string& plainPem, const std::string& passphrase, unsigned iterations,
                            std::string* encryptedPem, std::string* error);
};

// The rounds keygen --encrypt uses.
constexpr unsigned kDefaultPbkdf2Iterations = 200000;
// More than any real key uses: a larger count in a file would stall the tool for minutes.
constexpr unsigned kMaxPbkdf2Iterations = 10000000;

}  // namespace sfx

#endif  // SFXSTUB_TOOLS_SFXPACK_SIGNING_ENCRYPTED_PRIVATE_KEY_H_
