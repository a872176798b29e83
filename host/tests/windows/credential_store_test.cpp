// The token in the real Credential Manager of the current user.
#include <windows.h>

#include <wincred.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace quorvane {
namespace {

const wchar_t* const target = L"com.ostrel.quorvane/token";

class CredentialStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { CredDeleteW(target, CRED_TYPE_GENERIC, 0); }
  void TearDown() override { SetUp(); }

  std::unique_ptr<CredentialStore> store = make_credential_store();
};

// What other tools see: a generic credential under the target, the token as its blob.
std::optional<std::string> stored_blob() {
  PCREDENTIALW credential = nullptr;
  if (!CredReadW(target, CRED_TYPE_GENERIC, 0, &credential)) return std::nullopt;
  std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                   credential->CredentialBlobSize);
  CredFree(credential);
  return blob;
}

TEST_F(CredentialStoreTest, MissingCredentialReadsAsNone) {
  EXPECT_EQ(store->read_token(), std::nullopt);
}

TEST_F(CredentialStoreTest, WrittenTokenIsAGenericCredentialAndReadsBack) {
  const std::string token = "vdk_0123456789abcdef\xc3\xa4\xe2\x82\xac";  // ä€ as UTF-8
  store->write_token(token);

  EXPECT_EQ(stored_blob(), token);
  EXPECT_EQ(store->read_token(), token);
  // Another instance (a later start of the program) finds it too.
  EXPECT_EQ(make_credential_store()->read_token(), token);
}

TEST_F(CredentialStoreTest, WriteReplacesTheEarlierToken) {
  store->write_token("vdk_first");
  store->write_token("vdk_second");
  EXPECT_EQ(store->read_token(), "vdk_second");
}

TEST_F(CredentialStoreTest, EmptyTokenAndDeleteRemoveTheCredential) {
  store->write_token("vdk_first");
  store->write_token("");
  EXPECT_EQ(stored_blob(), std::nullopt);
  EXPECT_EQ(store->read_token(), std::nullopt);

  store->write_token("vdk_again");
  store->delete_token();
  EXPECT_EQ(store->read_token(), std::nullopt);
}

TEST_F(CredentialStoreTest, DeletingAMissingCredentialIsNoError) {
  EXPECT_NO_THROW(store->delete_token());
}

}  // namespace
}  // namespace quorvane
