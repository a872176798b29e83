/*
 * Checks that signatures are accepted for exactly the file and key they were made with, and that
 * malformed key and signature texts are refused. A suite-wide folder holds two signing keys: one
 * plays the release key, the other a stranger's. Tests sign small files, alter the file, the key
 * id or the comment, and pass the result through verifies, which compares checking the whole file
 * with checking a digest. The last tests read the key built into the program and texts broken in
 * one place each.
 */
#include <gtest/gtest.h>

#include <app_info.h>

#include "minisign.h"
#include "updater_test_support.h"

namespace quorvane::updater {
namespace {

using testing::SigningKey;
using testing::TempFolder;

// Keys and signatures made by the minisign program, the signer of real releases.
class Minisign : public ::testing::Test {
 protected:
  // Runs once for the suite, so the two key pairs are made a single time and shared by the tests,
  // which must not change them.
  static void SetUpTestSuite() {
    folder_ = new TempFolder;
    release_key_ = new SigningKey(folder_->path(), "release");
    other_key_ = new SigningKey(folder_->path(), "other");
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the keys were made in the folder, so it goes last.
    delete other_key_;
    delete release_key_;
    delete folder_;
  }

  std::filesystem::path file_path(const std::string& bytes) {
    // The counter gives files signed within one test different names. It starts at 0 again for the
    // next test, which may overwrite older files in the shared folder.
    const auto path = folder_->path() / ("file-" + std::to_string(counter_++));
    testing::write_file(path, bytes);
    return path;
  }

  // Checks the file whole and, as a download is checked, by its digest taken in
  // pieces: both ways must agree for "ED"; "Ed" never passes by digest.
  static bool verifies(const std::string& key_base64, const std::string& signature_base64,
                       const std::string& file) {
    const auto key = read_public_key(key_base64);
    const auto signature = read_signature(signature_base64);
    // EXPECT does not stop the function, so the return below is what keeps an empty optional from
    // being dereferenced.
    EXPECT_TRUE(key);
    EXPECT_TRUE(signature);
    if (!key || !signature) return false;
    const bool whole = verify_signature(*key, *signature, file);
    FileDigest digest;
    // Pieces of 1000 bytes make the digest span several updates: the 5019-byte file of the first
    // test takes six, the last with 19 bytes. An empty file takes none.
    for (std::size_t at = 0; at < file.size(); at += 1000) {
      digest.update(std::string_view(file).substr(at, 1000));
    }
    EXPECT_EQ(verify_signature(*key, *signature, digest.finish()), whole && signature->prehashed);
    return whole;
  }

  static inline TempFolder* folder_ = nullptr;
  static inline SigningKey* release_key_ = nullptr;
  static inline SigningKey* other_key_ = nullptr;
  int counter_ = 0;
};

TEST_F(Minisign, AcceptsBothSignatureModesOfTheReleaseKey) {
  const std::string file = "MZ installer bytes\n" + std::string(5000, '\x90');
  for (const bool legacy : {false, true}) {
    const auto signature = release_key_->sign(file_path(file), legacy);
    // The legacy flag selects "Ed", which signs the file itself; without it the signature is over
    // a digest, which prehashed reports.
    EXPECT_EQ(read_signature(signature)->prehashed, !legacy);
    EXPECT_TRUE(verifies(release_key_->public_key(), signature, file)) << legacy;
  }
}

TEST_F(Minisign, RejectsWhatTheReleaseKeyDidNotSign) {
  const std::string file = "MZ the real installer";
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    const auto signature = release_key_->sign(file_path(file), legacy);

    std::string changed = file;
    // Flips the lowest bit of one byte, turning the e of "the" into a d, so the length stays the
    // same.
    changed[5] ^= 1;
    EXPECT_FALSE(verifies(release_key_->public_key(), signature, changed));
    EXPECT_FALSE(verifies(release_key_->public_key(), signature, file + "!"));

    // Another key, even when its signature claims the release key's id.
    const auto foreign = other_key_->sign(file_path(file), legacy);
    EXPECT_FALSE(verifies(release_key_->public_key(), foreign, file));
    // With the ids made equal, a comparison of ids can no longer refuse this one; the signature
    // check itself has to.
    EXPECT_FALSE(verifies(release_key_->public_key(),
                          testing::with_key_id(foreign, testing::key_id_of(signature)), file));

    // The reverse case: the signature bytes are genuine, but the id names another key, and that
    // alone must refuse it.
    EXPECT_FALSE(
        verifies(release_key_->public_key(), testing::with_key_id(signature, "12345678"), file));

    auto text = testing::from_base64(signature);
    // The leading line break keeps the search from matching inside "untrusted comment: " on the
    // first line. The searched text has 18 characters, so the position is the first character of
    // the comment, which is signed too.
    const auto at = text.find("\ntrusted comment: ") + 18;
    text.replace(at, 1, "X");
    EXPECT_FALSE(verifies(release_key_->public_key(), testing::to_base64(text), file));
  }
}

TEST_F(Minisign, ReadsTheDeploymentKey) {
  const auto key = read_public_key(app_info::updater_public_key);
  ASSERT_TRUE(key);
  // The key id is written little-endian; its comment line names it in hex.
  EXPECT_EQ(key->key_id[0], 0xAB);
  // Byte 0 is the lowest, so AB ends the key id in hex and this byte, 78, begins it.
  EXPECT_EQ(key->key_id[7], 0x78);
}

TEST_F(Minisign, RefusesTextsThatAreNoKeyOrSignature) {
  const auto key_text = testing::from_base64(release_key_->public_key());
  const auto signature = release_key_->sign(file_path("x"));
  const auto signature_text = testing::from_base64(signature);
  // The decoded key text has two lines, a comment and the key in base64 again, so a broken key
  // must be encoded at both levels to reach the inner checks.
  const auto key_line = key_text.substr(key_text.find('\n') + 1);
  // A decoded key has 42 bytes. The row with 41 fails by its length; the one with EX and 40 more
  // has the right length and fails by its algorithm.
  const std::string not_keys[] = {
      "",
      "not base64!",
      testing::to_base64("one line only\n"),
      testing::to_base64(key_line),              // no comment line
      testing::to_base64(key_text + "extra\n"),  // three lines
      testing::to_base64("c\n" + testing::to_base64(std::string(41, 'E')) + "\n"),  // short
      testing::to_base64("c\n" + testing::to_base64("EX" + std::string(40, 'k')) + "\n"),
      release_key_->public_key() + "=",
  };
  for (const auto& text : not_keys) EXPECT_FALSE(read_public_key(text)) << text;

  std::string unknown_algorithm = signature_text;
  const auto second_line = unknown_algorithm.find('\n') + 1;
  const auto line_end = unknown_algorithm.find('\n', second_line);
  // The inner line is decoded, changed in its second byte and encoded again, so it stays valid
  // base64 of the same length and just the algorithm is unknown.
  auto bytes = testing::from_base64(unknown_algorithm.substr(second_line, line_end - second_line));
  bytes[1] = 'X';
  unknown_algorithm.replace(second_line, line_end - second_line, testing::to_base64(bytes));

  std::string no_trusted_comment = signature_text;
  // Searching from the second line skips the untrusted comment, which contains the same words. The
  // 7 replaced characters are the word "trusted".
  no_trusted_comment.replace(no_trusted_comment.find("trusted comment: ", second_line), 7, "x");

  // Besides the two texts prepared above, these have too few or too many lines, a stray character
  // after the base64, or are a public key in place of a signature.
  const std::string not_signatures[] = {
      "",
      signature + "A",
      testing::to_base64("untrusted comment: x\n"),
      testing::to_base64(unknown_algorithm),
      testing::to_base64(no_trusted_comment),
      testing::to_base64(signature_text.substr(signature_text.find('\n') + 1)),
      testing::to_base64(signature_text + "fifth line\n"),
      release_key_->public_key()};
  for (const auto& text : not_signatures) EXPECT_FALSE(read_signature(text)) << text;
}

}  // namespace
}  // namespace quorvane::updater
