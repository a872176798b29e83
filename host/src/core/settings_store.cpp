#include "settings_store.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "../platform/platform_error.h"
#include "settings_json.h"

namespace quorvane {

namespace {

constexpr std::string_view settings_file_name = "config.json";

// "config.json.unreadable-20270104T113000Z": beside the file, in the order kept.
std::string aside_path(const std::string& path) {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02uT%02ld%02ld%02lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long>(time.hours().count()),
                static_cast<long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()));
  return path + ".unreadable-" + stamp;
}

// Renames a file that is no settings record aside and says so.
std::string keep_aside(FileSystem& files, const std::string& path, const std::string& error) {
  const std::string aside = aside_path(path);
  try {
    files.rename_file(path, aside);
  } catch (const PlatformError& failure) {
    return "Die Einstellungsdatei " + path + " ist nicht lesbar (" + error +
           "); es gelten die Grundeinstellungen. Sie konnte nicht beiseitegelegt werden: " +
           failure.what();
  }
  return "Die Einstellungsdatei war nicht lesbar (" + error + ") und liegt jetzt als " + aside +
         " daneben. Es gelten die Grundeinstellungen, der gespeicherte Token bleibt; bitte die "
         "Einstellungen pruefen und speichern.";
}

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

SettingsLoad load_settings_with_notice(const SettingsPlaces& places) {
  const std::string path = settings_path(places);
  SettingsLoad load;
  if (const std::optional<std::string> text = places.files.read_file(path)) {
    CfgReading reading = read_settings_file_text(*text);
    if (reading.cfg) {
      load.cfg = std::move(*reading.cfg);
    } else {
      load.notice = keep_aside(places.files, path, reading.error);
    }
  }
  try {
    if (std::optional<std::string> token = places.credentials.read_token()) {
      load.cfg.token = std::move(*token);
    }
  } catch (const PlatformError&) {
    // Absorbed on purpose: an unreadable store leaves the file's token (empty, or
    // the clear token of an older file).
  }
  return load;
}

Cfg load_settings(const SettingsPlaces& places) { return load_settings_with_notice(places).cfg; }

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
