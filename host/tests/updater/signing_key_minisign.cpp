/*
 * Implements SigningKey by running the minisign program, which writes keys and signatures to files
 * that are read back from there.
 */
#include "posix_test_support.h"
#include "updater_test_support.h"

namespace quorvane::updater::testing {

SigningKey::SigningKey(const std::filesystem::path& folder, const std::string& name)
    : secret_(folder / (name + ".key")), public_(folder / (name + ".pub")) {
  // -W stores the secret key without a password, so no prompt can halt the tests; -f replaces an
  // existing pair.
  run("minisign -G -W -f -p " + shell_quoted(public_) + " -s " + shell_quoted(secret_) +
      " >/dev/null");
}

std::string SigningKey::sign(const std::filesystem::path& file, bool legacy,
                             const std::string& trusted_comment) const {
  const auto signature = file.string() + ".minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quoted(secret_) + " -m " +
      shell_quoted(file) + " -x " + shell_quoted(signature) + " -t '" + trusted_comment +
      "' >/dev/null");
  return to_base64(read_file(signature));
}

}  // namespace quorvane::updater::testing
