#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::updater {

using KeyId = std::array<std::uint8_t, 8>;

// A minisign public key: algorithm "Ed", key id, Ed25519 key.
struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

// One minisign signature file.
struct MinisignSignature {
  bool prehashed = false;  // "ED": signs the file's BLAKE2b-512 digest; "Ed": the file itself
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// Both readers take the standard base64 of the minisign text form, as the
// deployment settings and the release manifest carry them; nullopt for
// anything that is not one.
std::optional<MinisignPublicKey> read_public_key(std::string_view base64_text);
std::optional<MinisignSignature> read_signature(std::string_view base64_text);

// True when the key ids match and the global signature covers the signature
// and its trusted comment: the key's holder made this signature, for some file.
bool made_with_key(const MinisignPublicKey& key, const MinisignSignature& signature);

// The BLAKE2b-512 digest that an "ED" signature covers, of a file taken piece by piece.
class FileDigest {
 public:
  using Value = std::array<std::uint8_t, 64>;
  FileDigest();
  void update(std::string_view piece);
  Value finish();

 private:
  crypto_generichash_state state_;
};

// True when made_with_key holds and the signature covers `file`.
bool verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                      std::string_view file);
// The same for a file known by its digest; an "Ed" signature, which covers the
// file's bytes themselves, is never verified this way.
bool verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                      const FileDigest::Value& digest);

}  // namespace quorvane::updater
