// The registry autostart on the real registry of the current user.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform_error.h"
#include "platform/windows/autostart_registry.h"
#include "windows_test_support.h"

namespace quorvane {
namespace {

using testing::wide;

// Both key paths are relative to HKEY_CURRENT_USER, which the helpers below pass as the root.
const wchar_t* const run_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const approved_key =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
const std::string name = "Quorvane";
const std::string program = "C:\\Program Files\\Quorvane\\Quorvane.exe";

using Bytes = std::vector<BYTE>;

struct StoredValue {
  DWORD type;
  Bytes bytes;
};

// Reads a value in two calls, first for its size and then for its bytes. A missing key and a
// missing value both give nullopt.
std::optional<StoredValue> stored_value(const wchar_t* key, const std::string& value_name) {
  DWORD type = 0;
  DWORD size = 0;
  // RRF_NOEXPAND hands back expandable text as it is stored, with its own type, so that tests
  // compare the registry's content and not the result of replacing %x%.
  if (RegGetValueW(HKEY_CURRENT_USER, key, wide(value_name).c_str(), RRF_RT_ANY | RRF_NOEXPAND,
                   &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  Bytes bytes(size);
  RegGetValueW(HKEY_CURRENT_USER, key, wide(value_name).c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
               bytes.data(), &size);
  // The size asked for first may include room for an extra terminating zero; the second call sets
  // it to what was really copied, and the exact comparisons in the tests need that length.
  bytes.resize(size);
  return StoredValue{type, bytes};
}

// The value is stored under the program's own name. A failed ASSERT leaves only this helper, so
// the calling test is marked as failed but runs on.
void store_value(const wchar_t* key, DWORD type, const Bytes& bytes) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, wide(name).c_str(), type, bytes.data(),
                            static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

// The bytes of a REG_SZ value include the terminating zero: L"x" is two 2-byte characters, so 4
// bytes.
Bytes text_value(const std::wstring& text) {
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  return Bytes(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

// Opens the key if it already exists, so calling this again does no harm and keeps the values in
// it.
void create_key(const wchar_t* key) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(handle);
}

// Windows always has the Run key; the start-up manager's key exists only once
// the user has used the start-up manager. Each test starts from no values.
class AutostartTest : public ::testing::Test {
 protected:
  // Creates the Run key first, because one test deletes it. The results of the two deletions are
  // not checked, as there is often nothing to delete. RegDeleteTreeW removes the approval key
  // itself along with its values, since some cases need it to be absent.
  void SetUp() override {
    create_key(run_key);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, wide(name).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, approved_key);
  }
  // Runs the same steps again, so no registration is left behind and the Run key exists
  // afterwards.
  void TearDown() override { SetUp(); }

  RegistryAutostart autostart{name, program};
};

// The last 8 bytes are zero, which reads as on. This is also the exact value that enable() is
// expected to write.
const Bytes approved_on = {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// What the start-up manager writes when the user switches an entry off: 03 and a
// time stamp in the last 8 bytes.
const Bytes switched_off = {0x03, 0, 0, 0, 0x5a, 0x1c, 0x33, 0x7e, 0x42, 0x9b, 0xd9, 0x01};

// One registry state and the answer expected for it. The key and its value are separate fields
// because a missing key and a key without a value are different states.
struct EnabledCase {
  const char* description;
  std::optional<StoredValue> run_value;
  bool approved_key_exists;
  std::optional<Bytes> approval;
  bool enabled;
};

// The rule behind the rows: the Run value must be text, and an approval of 8 bytes or more must
// end in 8 zero bytes. So 02 with a final 01 is off, while ff ff ff ff followed by eight zeros is
// on. The 7-byte row has set bytes but is too short to count.
const std::vector<EnabledCase> enabled_cases = {
    {"no Run value", std::nullopt, true, approved_on, false},
    {"Run value, no approval key", StoredValue{REG_SZ, text_value(L"\"C:\\Q.exe\" ")}, false,
     std::nullopt, true},
    {"Run value, approval key without value", StoredValue{REG_SZ, text_value(L"x")}, true,
     std::nullopt, true},
    {"Run value approved on", StoredValue{REG_SZ, text_value(L"x")}, true, approved_on, true},
    {"Run value switched off", StoredValue{REG_SZ, text_value(L"x")}, true, switched_off, false},
    {"expandable text counts as text", StoredValue{REG_EXPAND_SZ, text_value(L"%x%")}, true,
     approved_on, true},
    {"a number in Run is not a registration", StoredValue{REG_DWORD, {1, 0, 0, 0}}, true,
     approved_on, false},
    {"binary in Run is not a registration", StoredValue{REG_BINARY, {0x41, 0}}, false, std::nullopt,
     false},
    {"approval shorter than 8 bytes counts as on", StoredValue{REG_SZ, text_value(L"x")}, true,
     Bytes{0x03, 1, 1, 1, 1, 1, 1}, true},
    {"exactly 8 zero bytes is on", StoredValue{REG_SZ, text_value(L"x")}, true, Bytes(8, 0), true},
    {"only the last 8 bytes decide: first byte ignored", StoredValue{REG_SZ, text_value(L"x")},
     true, Bytes{0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    {"one set byte among the last 8 is off", StoredValue{REG_SZ, text_value(L"x")}, true,
     Bytes{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
};

TEST_F(AutostartTest, IsEnabled_FollowsRunAndStartupApprovedValues) {
  for (const EnabledCase& c : enabled_cases) {
    SCOPED_TRACE(c.description);
    // All rows share one fixture object, so each row has to clear what the row before it stored.
    SetUp();
    if (c.run_value) store_value(run_key, c.run_value->type, c.run_value->bytes);
    if (c.approved_key_exists) create_key(approved_key);
    if (c.approval) store_value(approved_key, REG_BINARY, *c.approval);
    EXPECT_EQ(autostart.is_enabled(), c.enabled);
  }
}

TEST_F(AutostartTest, Enable_WritesQuotedPathWithOneSpaceAndTheApproval) {
  create_key(approved_key);
  autostart.enable();

  const auto run = stored_value(run_key, name);
  // Stops here if the value is missing, since the next lines dereference it.
  ASSERT_TRUE(run);
  EXPECT_EQ(run->type, static_cast<DWORD>(REG_SZ));
  // The closing quote is followed by one space, and the comparison covers the terminating zero as
  // well.
  EXPECT_EQ(run->bytes, text_value(L"\"C:\\Program Files\\Quorvane\\Quorvane.exe\" "));
  const auto approval = stored_value(approved_key, name);
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(approval->bytes, approved_on);
  EXPECT_TRUE(autostart.is_enabled());
}

TEST_F(AutostartTest, Enable_WithoutStartupApprovedKeyWritesOnlyTheRunValue) {
  autostart.enable();

  EXPECT_TRUE(stored_value(run_key, name));
  HKEY key = nullptr;
  // The approval key must still be absent: enable() writes an approval only where the key already
  // exists. As the open is expected to fail, there is no handle to close.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, approved_key, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_TRUE(autostart.is_enabled());
}

TEST_F(AutostartTest, Enable_SwitchesAnEntryTheUserSwitchedOffBackOn) {
  store_value(run_key, REG_SZ, text_value(L"\"C:\\Old\\Quorvane.exe\" "));
  create_key(approved_key);
  store_value(approved_key, REG_BINARY, switched_off);
  // Proves that the entry starts out off; without this, the final check could pass with enable()
  // changing nothing.
  ASSERT_FALSE(autostart.is_enabled());

  autostart.enable();

  EXPECT_EQ(stored_value(approved_key, name)->bytes, approved_on);
  // The old path must be replaced too, not just the approval.
  EXPECT_EQ(stored_value(run_key, name)->bytes,
            text_value(L"\"C:\\Program Files\\Quorvane\\Quorvane.exe\" "));
  EXPECT_TRUE(autostart.is_enabled());
}

TEST_F(AutostartTest, Enable_ReplacesANonTextRunValue) {
  // The four bytes are the number 1, lowest byte first. enable() has to change the type along with
  // the content.
  store_value(run_key, REG_DWORD, {1, 0, 0, 0});
  autostart.enable();
  EXPECT_EQ(stored_value(run_key, name)->type, static_cast<DWORD>(REG_SZ));
  EXPECT_TRUE(autostart.is_enabled());
}

TEST_F(AutostartTest, Disable_RemovesTheRunValueAndKeepsTheApproval) {
  create_key(approved_key);
  autostart.enable();

  autostart.disable();

  EXPECT_FALSE(stored_value(run_key, name));
  // The approval still says on, so the missing Run value alone makes is_enabled() false.
  EXPECT_EQ(stored_value(approved_key, name)->bytes, approved_on);
  EXPECT_FALSE(autostart.is_enabled());
}

TEST_F(AutostartTest, Disable_OfAMissingRegistrationIsAnError) {
  // SetUp left the Run key in place without the value, so the error comes from the value and not
  // from the key.
  EXPECT_THROW(autostart.disable(), PlatformError);
}

TEST_F(AutostartTest, MissingRunKeyIsAnErrorForEveryOperation) {
  // TearDown creates the key again for the tests that follow.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, run_key), ERROR_SUCCESS);
  EXPECT_THROW(autostart.is_enabled(), PlatformError);
  EXPECT_THROW(autostart.enable(), PlatformError);
  EXPECT_THROW(autostart.disable(), PlatformError);
}

TEST_F(AutostartTest, NonAsciiProgramPathIsStoredAsUnicode) {
  // Uses the same value name as the fixture, so TearDown removes this registration as well.
  RegistryAutostart unicode(name, "C:\\Users\\Jörg Ñandú\\Spiele ✓\\Quorvane.exe");
  unicode.enable();
  // The expected text spells the letters as UTF-16 escapes, so a path whose UTF-8 bytes were
  // widened one by one would not match.
  EXPECT_EQ(stored_value(run_key, name)->bytes,
            text_value(L"\"C:\\Users\\J\u00f6rg \u00d1and\u00fa\\Spiele \u2713\\Quorvane.exe\" "));
}

}  // namespace
}  // namespace quorvane
