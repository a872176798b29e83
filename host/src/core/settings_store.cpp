#include "settings_store.h"

#include <utility>

#include "../platform/platform_error.h"
#include "settings_json.h"

namespace quorvane {

namespace {

constexpr std::string_view settings_file_name = "config.json";

}  // namespace

std::string settings_path(const SettingsPlaces& places) {
  return settings_folder_file(places, settings_file_name);
}

std::string settings_folder_file(const SettingsPlaces& places, std::string_view name) {
  const std::string folder =
      places.folders.application_config_folder().value_or(places.folders.temporary_folder());
  try {
    places.files.create_directories(folder);
  } catch (const PlatformError&) {
    // Absorbed on purpose: the read or write that follows fails in its turn.
  }
  return places.files.join_path(folder, name);
}

Cfg load_settings(const SettingsPlaces& places) {
  const std::optional<std::string> text = places.files.read_file(settings_path(places));
  if (!text) return {};
  CfgReading reading = read_settings_file_text(*text);
  if (!reading.cfg) return {};
  Cfg cfg = std::move(*reading.cfg);
  try {
    if (std::optional<std::string> token = places.credentials.read_token()) {
      cfg.token = std::move(*token);
    }
  } catch (const PlatformError&) {
    // Absorbed on purpose: an unreadable store leaves the file's token (empty, or
    // the clear token of an older file).
  }
  return cfg;
}

void store_settings(const SettingsPlaces& places, Cfg cfg) {
  const std::string token = std::exchange(cfg.token, {});
  // The file first, never with the token in it: the log path and the crew
  // fields are kept even when the credential store cannot take the token.
  const std::string text = write_settings_file_text(cfg);
  try {
    places.files.replace_file(settings_path(places), text);
  } catch (const PlatformError& error) {
    throw PlatformError(std::string("Die Einstellungen konnten nicht gespeichert werden: ") +
                        error.what());
  }
  try {
    if (token.empty()) {
      places.credentials.delete_token();
    } else {
      places.credentials.write_token(token);
    }
  } catch (const PlatformError& error) {
    // The store's own text says what failed there and how to get a store that works.
    if (token.empty()) {
      throw PlatformError(
          std::string("Der alte Token konnte nicht aus dem Schluesselbund des Systems entfernt "
                      "werden: ") +
          error.what() + " Die uebrigen Einstellungen sind gespeichert.");
    }
    throw PlatformError(
        std::string("Der Token konnte nicht im Schluesselbund des Systems gespeichert werden: ") +
        error.what() +
        " Die uebrigen Einstellungen sind gespeichert; der Token wird beim naechsten Start "
        "erneut abgefragt.");
  }
}

}  // namespace quorvane
