// The token as a generic credential of the current user in the Windows Credential
// Manager, target "<application id>/token", the token's bytes as the blob.
#include <windows.h>

#include <wincred.h>

#include <app_info.h>

#include "../credential_store.h"
#include "../platform.h"
#include "../platform_error.h"
#include "windows_text.h"

namespace quorvane {

namespace {

// What failed, with the system's reason for the last error.
[[noreturn]] void fail(std::string_view what) {
  const DWORD code = GetLastError();
  throw PlatformError(std::string(what) + " (" + system_error_text(code) + ").");
}

class WindowsCredentialStore final : public CredentialStore {
 public:
  WindowsCredentialStore()
      : target_(to_wide_or_throw(std::string(app_info::application_id) + "/token", "the target")),
        user_(to_wide_or_throw(std::string(app_info::product_name), "the user name")) {}

  std::optional<std::string> read_token() override {
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target_.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      if (GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
      fail("Die Anmeldeinformationsverwaltung konnte nicht gelesen werden");
    }
    std::string token(reinterpret_cast<const char*>(credential->CredentialBlob),
                      credential->CredentialBlobSize);
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return token;
  }

  // An empty token is no token: it is removed rather than stored empty.
  void write_token(std::string_view token) override {
    if (token.empty()) {
      delete_token();
      return;
    }
    std::string blob(token);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target_.data();
    credential.UserName = user_.data();
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    // Kept for this user on this computer across logons, not roamed to others.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const bool written = CredWriteW(&credential, 0);
    SecureZeroMemory(blob.data(), blob.size());
    if (!written) fail("Die Anmeldeinformationsverwaltung konnte nicht beschrieben werden");
  }

  void delete_token() override {
    if (!CredDeleteW(target_.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND) {
      fail("Die Anmeldeinformationsverwaltung konnte nicht beschrieben werden");
    }
  }

 private:
  std::wstring target_;
  std::wstring user_;
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<WindowsCredentialStore>();
}

}  // namespace quorvane
