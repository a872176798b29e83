/*
 * Reads minisign keys and signatures from base64 text that itself holds base64 lines, and checks
 * them with libsodium. The two readers judge only the form. made_with_key then ties a signature to
 * a key without needing the file, and both verify_signature overloads require it before they
 * accept a signature over the file or its digest. FileDigest produces that digest from pieces, so
 * a prehashed signature can be checked without holding the file in memory.
 */
#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvane::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready() {
  // sodium_init answers 1 when it has already run, so only negative values mean failure; the
  // static runs it once, even with several threads.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Four characters carry three bytes, and the extra three cover what the division drops: 56
  // characters get room for 45 bytes and decode to 42 at most.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder may succeed after stopping early, so the end must be
  // compared with the text's. No characters are ignored, which makes a line break inside the text
  // an error.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// Splits the text into lines at line feeds, dropping a carriage return before
// each; a final line feed ends the last line rather than starting an empty one.
std::vector<std::string_view> lines_of(std::string_view text) {
  // These views point into the caller's text, which must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode_text(std::string_view base64_text) {
  const auto bytes = decode_base64(base64_text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// The source must hold at least N bytes; the readers check sizes before they call this.
template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::memcpy(to.data(), from, N);
}

}  // namespace

std::optional<MinisignPublicKey> read_public_key(std::string_view base64_text) {
  const auto text = decode_text(base64_text);
  if (!text) return std::nullopt;
  const auto lines = lines_of(*text);
  if (lines.size() != 2) return std::nullopt;
  const auto bytes = decode_base64(lines[1]);
  // The layout is two algorithm bytes, eight of key id and 32 of key, hence the offsets 2 and 10
  // below.
  if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::nullopt;
  }
  MinisignPublicKey key;
  copy_bytes(key.key_id, bytes->data() + 2);
  copy_bytes(key.key, bytes->data() + 10);
  return key;
}

std::optional<MinisignSignature> read_signature(std::string_view base64_text) {
  const auto text = decode_text(base64_text);
  if (!text) return std::nullopt;
  const auto lines = lines_of(*text);
  // The four lines are a comment, the signature, the trusted comment and the global signature.
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
      !lines[2].starts_with(trusted_prefix)) {
    return std::nullopt;
  }
  const auto signature_bytes = decode_base64(lines[1]);
  const auto global_bytes = decode_base64(lines[3]);
  // Only the first algorithm letter is tested here, since the second has two valid values that the
  // switch tells apart.
  if (!signature_bytes || signature_bytes->size() != 2 + 8 + 64 || !global_bytes ||
      global_bytes->size() != 64 || (*signature_bytes)[0] != 'E') {
    return std::nullopt;
  }
  MinisignSignature signature;
  switch ((*signature_bytes)[1]) {
    case 'd':
      signature.prehashed = false;
      break;
    case 'D':
      signature.prehashed = true;
      break;
    default:
      return std::nullopt;
  }
  copy_bytes(signature.key_id, signature_bytes->data() + 2);
  copy_bytes(signature.signature, signature_bytes->data() + 10);
  // Copied, because the line is a view into text that ends with this function. The prefix is
  // dropped as the global signature does not cover it.
  signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  copy_bytes(signature.global_signature, global_bytes->data());
  return signature;
}

bool made_with_key(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (!sodium_ready() || key.key_id != signature.key_id) return false;
  // The signed message is the 64 signature bytes followed directly by the comment, so a 10-byte
  // comment makes 74 bytes. Any separator would break verification.
  std::vector<unsigned char> signed_comment(signature.signature.begin(), signature.signature.end());
  signed_comment.insert(signed_comment.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  return crypto_sign_verify_detached(signature.global_signature.data(), signed_comment.data(),
                                     signed_comment.size(), key.key.data()) == 0;
}

FileDigest::FileDigest() {
  // A library that failed to start is caught by made_with_key.
  static_cast<void>(sodium_ready());
  // No key is used, and the length given here must match the one in finish.
  crypto_generichash_init(&state_, nullptr, 0, std::tuple_size_v<Value>);
}

void FileDigest::update(std::string_view piece) {
  crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(piece.data()),
                            piece.size());
}

// Finalizing uses up the state: call this once, after the last update.
FileDigest::Value FileDigest::finish() {
  Value digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

bool verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                      std::string_view file) {
  if (signature.prehashed) {
    FileDigest digest;
    digest.update(file);
    return verify_signature(key, signature, digest.finish());
  }
  return made_with_key(key, signature) &&
         crypto_sign_verify_detached(signature.signature.data(),
                                     reinterpret_cast<const unsigned char*>(file.data()),
                                     file.size(), key.key.data()) == 0;
}

bool verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                      const FileDigest::Value& digest) {
  // Without the prehashed test, an "Ed" signature of a 64-byte file would pass for one of a digest
  // with the same bytes.
  return signature.prehashed && made_with_key(key, signature) &&
         crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(),
                                     key.key.data()) == 0;
}

}  // namespace quorvane::updater
