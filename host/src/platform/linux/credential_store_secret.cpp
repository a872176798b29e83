// The token in the Secret Service (GNOME Keyring, KWallet, ...) through libsecret:
// one item whose attribute "application" is the application id.
#include <libsecret/secret.h>

#include <app_info.h>

#include "../credential_store.h"
#include "../platform.h"
#include "../platform_error.h"

namespace quorvane {

namespace {

const std::string application_id(app_info::application_id);

const SecretSchema* token_schema() {
  static const std::string name = application_id + ".Token";
  // DONT_MATCH_NAME: an item with the right attribute counts, whoever stored it.
  static const SecretSchema schema = [] {
    SecretSchema fields{};
    fields.name = name.c_str();
    fields.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    fields.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return fields;
  }();
  return &schema;
}

// Throws the GError's message, prefixed by what failed, and frees it.
void throw_if_failed(GError* error, std::string_view what) {
  if (error == nullptr) return;
  std::string text = std::string(what) + ": " + error->message;
  g_error_free(error);
  throw PlatformError(text);
}

class SecretServiceCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> read_token() override {
    GError* error = nullptr;
    gchar* token = secret_password_lookup_sync(token_schema(), nullptr, &error, "application",
                                               application_id.c_str(), nullptr);
    throw_if_failed(error, "the Secret Service could not be read");
    if (token == nullptr) return std::nullopt;
    std::string result(token);
    secret_password_free(token);
    return result;
  }

  void write_token(std::string_view token) override {
    const std::string value(token);
    GError* error = nullptr;
    secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT,
                               (std::string(app_info::product_name) + " token").c_str(),
                               value.c_str(), nullptr, &error, "application",
                               application_id.c_str(), nullptr);
    throw_if_failed(error, "the Secret Service could not be written");
  }

  void delete_token() override {
    GError* error = nullptr;
    secret_password_clear_sync(token_schema(), nullptr, &error, "application",
                               application_id.c_str(), nullptr);
    throw_if_failed(error, "the Secret Service could not be written");
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<SecretServiceCredentialStore>();
}

}  // namespace quorvane
