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

// Said with every failure: most often no Secret Service runs in the session.
constexpr std::string_view how_to_get_a_store =
    " Einen Schluesselbund bringen gnome-keyring oder KWallet mit; er muss in der Sitzung laufen.";

[[noreturn]] void fail(std::string_view what) {
  throw PlatformError(std::string(what) + "." + std::string(how_to_get_a_store));
}

// Throws what failed with the GError's message, and frees it.
void throw_if_failed(GError* error, std::string_view what) {
  if (error == nullptr) return;
  const std::string text = std::string(what) + " (" + error->message + ")";
  g_error_free(error);
  fail(text);
}

// The store replaces only an item with exactly its own attributes in the default
// collection. Any other item for this application (one stored by another tool, or
// kept in another collection) would be read back as often as the new one, so it
// goes; and the new token must be among what is left.
void remove_other_tokens(const std::string& token) {
  GError* error = nullptr;
  GHashTable* attributes =
      secret_attributes_build(token_schema(), "application", application_id.c_str(), nullptr);
  GList* items = secret_service_search_sync(
      nullptr, token_schema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                     SECRET_SEARCH_LOAD_SECRETS),
      nullptr, &error);
  g_hash_table_unref(attributes);
  throw_if_failed(error, "Der Secret Service konnte nicht gelesen werden");
  bool token_found = false;
  for (GList* entry = items; entry != nullptr && error == nullptr; entry = entry->next) {
    SecretItem* item = SECRET_ITEM(entry->data);
    SecretValue* secret = secret_item_get_secret(item);
    const gchar* text = secret != nullptr ? secret_value_get_text(secret) : nullptr;
    if (text != nullptr && token == text) {
      token_found = true;
    } else {
      secret_item_delete_sync(item, nullptr, &error);
    }
    if (secret != nullptr) secret_value_unref(secret);
  }
  g_list_free_full(items, g_object_unref);
  throw_if_failed(error, "Ein aelterer Token konnte nicht aus dem Secret Service entfernt werden");
  if (!token_found) fail("Der Secret Service hat den Token nicht gespeichert");
}

class SecretServiceCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> read_token() override {
    GError* error = nullptr;
    gchar* token = secret_password_lookup_sync(token_schema(), nullptr, &error, "application",
                                               application_id.c_str(), nullptr);
    throw_if_failed(error, "Der Secret Service konnte nicht gelesen werden");
    if (token == nullptr) return std::nullopt;
    std::string result(token);
    secret_password_free(token);
    return result;
  }

  void write_token(std::string_view token) override {
    const std::string value(token);
    GError* error = nullptr;
    // A dismissed prompt fails without an error.
    const gboolean stored = secret_password_store_sync(
        token_schema(), SECRET_COLLECTION_DEFAULT,
        (std::string(app_info::product_name) + " token").c_str(), value.c_str(), nullptr, &error,
        "application", application_id.c_str(), nullptr);
    throw_if_failed(error, "Der Secret Service konnte nicht beschrieben werden");
    if (!stored) fail("Der Secret Service hat den Token nicht gespeichert (Abfrage abgelehnt?)");
    remove_other_tokens(value);
  }

  void delete_token() override {
    GError* error = nullptr;
    secret_password_clear_sync(token_schema(), nullptr, &error, "application",
                               application_id.c_str(), nullptr);
    throw_if_failed(error, "Der Secret Service konnte nicht beschrieben werden");
  }
};

}  // namespace

std::unique_ptr<CredentialStore> make_credential_store() {
  return std::make_unique<SecretServiceCredentialStore>();
}

}  // namespace quorvane
