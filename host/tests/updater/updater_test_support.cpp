/*
 * Gives tests a temporary folder, whole-file reading and writing, base64, and access to the key id
 * inside a signature. A signature arrives as base64 around a text of lines, and the second of
 * those lines is base64 again. Reading the key id therefore decodes twice, and replacing it also
 * encodes twice on the way back.
 */
#include "updater_test_support.h"

#include <sodium.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quorvane::updater::testing {

TempFolder::TempFolder() {
  // A negative result is the only failure; a repeated call returns 1, so several folders in one
  // process are fine.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  for (int attempt = 0; attempt < 8; ++attempt) {
    path_ = std::filesystem::temp_directory_path() /
            ("quorvane-updater-" + std::to_string(randombytes_random()));
    // False means the name is already taken, so the loop draws another number.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("no new temporary folder");
}

TempFolder::~TempFolder() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string to_base64(std::string_view bytes) {
  // This length counts the terminating zero that sodium_bin2base64 writes, hence the pop_back
  // below.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

std::string from_base64(std::string_view text) {
  // Four characters decode to at most three bytes, so the text's own length is always room enough.
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64");
  }
  bytes.resize(length);
  return bytes;
}

std::string SigningKey::public_key() const { return to_base64(read_file(public_)); }

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string key_id_of(std::string_view signature_base64) {
  const auto lines = lines_of(from_base64(signature_base64));
  // Bytes 0 and 1 of the decoded line name the algorithm; the key id is bytes 2 to 9.
  return from_base64(lines.at(1)).substr(2, 8);
}

std::string with_key_id(std::string_view signature_base64, std::string_view key_id_8_bytes) {
  auto lines = lines_of(from_base64(signature_base64));
  std::string signature = from_base64(lines.at(1));
  signature.replace(2, 8, key_id_8_bytes);
  lines.at(1) = to_base64(signature);
  std::string text;
  // getline dropped the line ends, so each line gets its own back.
  for (const auto& line : lines) text += line + '\n';
  return to_base64(text);
}

}  // namespace quorvane::updater::testing
