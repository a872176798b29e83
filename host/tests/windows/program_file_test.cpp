// What Windows shows of quorvane-headless.exe: its version resource and icon.
#include <windows.h>

#include <vector>

#include <gtest/gtest.h>

#include "windows_test_support.h"

namespace quorvane {
namespace {

using testing::utf8;
using testing::wide;

// VerQueryValueW answers pointers into version_info, so they hold only while that buffer is
// neither resized nor destroyed.
class ProgramFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    // A size of 0 means there is no version block. The fatal assertion ends SetUp here, and
    // GoogleTest then skips the test body.
    ASSERT_GT(size, 0u) << "no version resource";
    version_info.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, version_info.data()));
  }

  std::string string_value(const char* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring key = L"\\StringFileInfo\\040904B0\\" + wide(name);
    if (!VerQueryValueW(version_info.data(), key.c_str(), &value, &length) || length == 0) {
      return "<missing>";
    }
    // For strings the length counts characters including the closing null, which is left off:
    // "0.2.2" is reported as 6 and gives a view of 5.
    return utf8(std::wstring_view(static_cast<const wchar_t*>(value), length - 1));
  }

  std::wstring program = wide(testing::build_file(QUORVANE_HEADLESS_PATH));
  std::vector<char> version_info;
};

TEST_F(ProgramFileTest, VersionResourceNamesProductVersionAndCompany) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(
      VerQueryValueW(version_info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  // MAKELONG takes the low word first: (2, 0) has high word 0 and low word 2, read as 0.2.
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 0));  // 0.2
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 2));  // .2.0
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(2, 0));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 2));

  EXPECT_EQ(string_value("FileVersion"), "0.2.2");
  EXPECT_EQ(string_value("ProductVersion"), "0.2.2");
  EXPECT_EQ(string_value("ProductName"), "Quorvane");
  EXPECT_EQ(string_value("FileDescription"), "Quorvane");
  EXPECT_EQ(string_value("CompanyName"), "ostrel");
}

TEST_F(ProgramFileTest, CarriesTheProgramIcon) {
  // Mapped as data, the program's resources can be looked up without running any of its code.
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON), nullptr);
  FreeLibrary(module);
}

}  // namespace
}  // namespace quorvane
