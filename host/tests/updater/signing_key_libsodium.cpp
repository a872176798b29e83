// The Windows build has no minisign program to start: keys and signatures are
// made here in its text forms with libsodium. The Linux build signs with the
// program itself, so the verifier is checked against the real signer there.
#include <sodium.h>

#include <stdexcept>

#include "updater_test_support.h"

namespace quorvane::updater::testing {
namespace {

std::string bytes_of(const unsigned char* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

std::string ed25519_signature(std::string_view message, std::string_view secret_key) {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), reinterpret_cast<const unsigned char*>(secret_key.data()));
  return bytes_of(signature, sizeof signature);
}

}  // namespace

// The secret file holds the key id and the Ed25519 secret key as they are: it
// never leaves the test's folder.
SigningKey::SigningKey(const std::filesystem::path& folder, const std::string& name)
    : secret_(folder / (name + ".key")), public_(folder / (name + ".pub")) {
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  unsigned char key_id[8];
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  randombytes_buf(key_id, sizeof key_id);
  crypto_sign_keypair(public_key, secret_key);
  const std::string id = bytes_of(key_id, sizeof key_id);
  write_file(public_, "untrusted comment: minisign public key\n" +
                          to_base64("Ed" + id + bytes_of(public_key, sizeof public_key)) + "\n");
  write_file(secret_, id + bytes_of(secret_key, sizeof secret_key));
}

std::string SigningKey::sign(const std::filesystem::path& file, bool legacy,
                             const std::string& trusted_comment) const {
  const std::string secret = read_file(secret_);
  const std::string key_id = secret.substr(0, 8);
  const std::string secret_key = secret.substr(8);
  std::string message = read_file(file);
  if (!legacy) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    message = bytes_of(digest, sizeof digest);
  }
  const std::string signature = ed25519_signature(message, secret_key);
  const std::string global_signature = ed25519_signature(signature + trusted_comment, secret_key);
  return to_base64("untrusted comment: signature from minisign secret key\n" +
                   to_base64((legacy ? "Ed" : "ED") + key_id + signature) + "\ntrusted comment: " +
                   trusted_comment + "\n" + to_base64(global_signature) + "\n");
}

}  // namespace quorvane::updater::testing
