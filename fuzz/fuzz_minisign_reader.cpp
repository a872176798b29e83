// The minisign key and signature readers over hostile texts, and verification
// of whatever they accept. The input is read both as the base64 the settings
// and manifests carry and, encoded here, as the minisign text inside it.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "minisign.h"

namespace {

void read_and_verify(std::string_view text, std::string_view file) {
  const auto key = quorvane::updater::read_public_key(text);
  const auto signature = quorvane::updater::read_signature(text);
  if (key && signature) (void)quorvane::updater::verify_signature(*key, *signature, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  read_and_verify(text, text);

  std::string encoded(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(encoded.data(), encoded.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
  encoded.pop_back();  // the terminating zero
  read_and_verify(encoded, text);
  return 0;
}
