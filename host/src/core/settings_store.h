#pragma once

#include <optional>
#include <string>

#include "../platform/credential_store.h"
#include "../platform/file_system.h"
#include "../platform/known_folders.h"
#include "cfg.h"

namespace quorvane {

// Where the settings live: the file in the per-user folder, the token in the
// credential store.
struct SettingsPlaces {
  FileSystem& files;
  KnownFolders& folders;
  CredentialStore& credentials;
};

// The settings file's path. Creates its folder (and missing parents) on the way;
// a failure to do so shows up when the file is read or written.
std::string settings_path(const SettingsPlaces& places);
// Another file of the program's own in the settings folder, found the same way.
std::string settings_folder_file(const SettingsPlaces& places, std::string_view name);

// The saved record, and what the pilot must be told of it. (NOLINT: the json in
// Cfg, as there.)
struct SettingsLoad {  // NOLINT(bugprone-exception-escape)
  Cfg cfg;
  // Set when the file was there but no settings record (cut short, edited by
  // hand): it has been renamed aside, its name with the time, so that nothing
  // of it is lost and a later load finds no such file. A German text.
  std::optional<std::string> notice;
};

// The saved record; the default record when the file is missing, unreadable or
// invalid. The token comes from the credential store in every case (from the
// file only where the store has none: an older file kept it there). Never fails.
SettingsLoad load_settings_with_notice(const SettingsPlaces& places);
Cfg load_settings(const SettingsPlaces& places);

// Saves the record: everything but the token into the file, replaced atomically,
// then the token into the credential store. Throws PlatformError with a German
// text for the user: when the file cannot be written (it is then unchanged and
// the store untouched), or when the store cannot take the token (the file is
// saved by then, without the token).
void store_settings(const SettingsPlaces& places, Cfg cfg);

}  // namespace quorvane
