/*
 * Checks how installers are told apart by their leading bytes and how one is taken out of a ZIP
 * archive. make_zip builds archives in memory through libzip, and the fixture writes them to a
 * folder, unpacks them there and removes the two files it knows of. A folder that is empty
 * afterwards proves that unpacking wrote nothing else, which is what the tests for refused
 * archives rest on.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include "file_kind.h"
#include "installer_archive.h"
#include "updater_test_support.h"

namespace quorvane::updater {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// An archive with exactly these entry names, however hostile.
std::string make_zip(const Entries& entries) {
  testing::TempFolder folder;
  const auto path = folder.path() / "a.zip";
  int error = 0;
  zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_TRUE(archive);
  for (const auto& [name, bytes] : entries) {
    // The source does not copy the bytes. libzip reads them in zip_close, so the entries have to
    // stay alive until then.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0) << name;
  }
  EXPECT_EQ(zip_close(archive), 0);
  return testing::read_file(path);
}

TEST(FileKind, TellsInstallersByTheirFirstBytes) {
  using namespace std::string_literals;
  // The s suffix keeps zero bytes inside the literals. The near misses matter as much as the hits:
  // seven of the eight MSI bytes, an ar archive without the debian-binary member and a lower-case
  // "mz" are all unknown.
  const std::pair<std::string, FileKind> cases[] = {
      {"PK\x03\x04rest"s, FileKind::zip_archive},
      {"PK\x05\x06"s, FileKind::zip_archive},
      {"PK\x07\x08"s, FileKind::zip_archive},
      {"PK00PK\x03\x04"s, FileKind::zip_archive},
      {"MZ\x90\x00"s, FileKind::executable},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 msi"s, FileKind::msi_package},
      {"\xD0\xCF\x11\xE0\xA1\xB1\x1A"s, FileKind::unknown},
      {"!<arch>\ndebian-binary   1734462000  0     0     100644  4         `\n2.0\n"s,
       FileKind::debian_package},
      {"!<arch>\nlibfoo.o/"s, FileKind::unknown},
      {"PK\x01\x02"s, FileKind::unknown},
      {"PK"s, FileKind::unknown},
      {"#!/bin/sh\n"s, FileKind::unknown},
      {"mz"s, FileKind::unknown},
      {""s, FileKind::unknown},
  };
  for (const auto& [bytes, kind] : cases) EXPECT_EQ(file_kind(bytes), kind) << bytes;
}

// Unpacks from an archive file into a folder of its own, and keeps what came
// out; the archive and the installer are removed again, so anything else written
// stays in the folder.
class InstallerArchive : public ::testing::Test {
 protected:
  std::optional<std::string> unpack(const std::string& archive_bytes) {
    const auto archive = folder_.path() / "download";
    testing::write_file(archive, archive_bytes);
    // The target is given without an extension. The function adds the one it returns: "msi" means
    // the file is Quorvane-installer.msi.
    const auto extension = unpack_installer(archive, folder_.path() / "Quorvane-installer");
    std::filesystem::remove(archive);
    if (extension) {
      const auto installer = folder_.path() / ("Quorvane-installer." + *extension);
      unpacked_ = testing::read_file(installer);
      std::filesystem::remove(installer);
    }
    return extension;
  }
  bool nothing_else_written() const { return folder_.is_empty(); }

  testing::TempFolder folder_;
  std::string unpacked_;
};

TEST_F(InstallerArchive, WritesTheFirstInstallerInArchiveOrder) {
  // The text file and the folder entry are passed over, and the MSI wins because it comes before
  // a.exe. The entry is chosen by its name, whatever its letter case: "msi bytes" does not start
  // like a real package.
  EXPECT_EQ(
      unpack(make_zip(
          {{"readme.txt", "x"}, {"docs/", ""}, {"sub/Setup.MSI", "msi bytes"}, {"a.exe", "MZ"}})),
      "msi");
  EXPECT_EQ(unpacked_, "msi bytes");
  EXPECT_TRUE(nothing_else_written());

  const std::string large(300000, 'q');  // more than one piece of the copy
  EXPECT_EQ(unpack(make_zip({{"Quorvane-setup.exe", "MZ" + large}})), "exe");
  EXPECT_EQ(unpacked_, "MZ" + large);
}

TEST_F(InstallerArchive, RefusesArchivesWithEntriesOutsideTheirFolder) {
  // One bad entry condemns the whole archive, even after a good setup.exe, so the names have to be
  // checked before anything is written. Backslashes, drive letters and stream names count too,
  // because Windows gives them a meaning in paths.
  const Entries climbing[] = {
      {{"setup.exe", "MZ"}, {"../evil.dll", "x"}},
      {{"../setup.exe", "MZ"}},
      {{"a/../../setup.exe", "MZ"}},
      {{"setup.exe", "MZ"}, {"/etc/evil", "x"}},
      {{"setup.exe", "MZ"}, {"..\\evil.dll", "x"}},
      {{"setup.exe", "MZ"}, {"\\Windows\\evil.dll", "x"}},
      {{"C:evil.exe", "MZ"}},
      {{"setup.exe:stream", "x"}, {"setup.exe", "MZ"}},
  };
  for (const auto& entries : climbing) {
    EXPECT_FALSE(unpack(make_zip(entries))) << entries.back().first;
    EXPECT_TRUE(nothing_else_written());
  }
}

TEST_F(InstallerArchive, RefusesArchivesWithoutInstallerAndNonArchives) {
  // "setup.exe/" is a folder despite its name, because of the trailing slash.
  for (const std::string& archive :
       {make_zip({{"readme.txt", "x"}, {"setup.exe/", ""}}), make_zip({}),
        std::string("PK\x03\x04 not really"), std::string()}) {
    EXPECT_FALSE(unpack(archive));
    EXPECT_TRUE(nothing_else_written());
  }
  // An archive file that does not exist gives an empty result, not an exception.
  EXPECT_FALSE(unpack_installer(folder_.path() / "missing.zip", folder_.path() / "installer"));
}

}  // namespace
}  // namespace quorvane::updater
