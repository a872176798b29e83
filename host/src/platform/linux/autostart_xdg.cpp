/*
 * Turns start at login on and off through one desktop entry file in the user's autostart folder.
 * The file itself is the only state: is_enabled reads it afresh on each call, enable writes it and
 * disable deletes it, so changes made by other programs are seen. GLib errors and errno values end
 * up as PlatformError texts.
 */
#include "autostart_xdg.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "../platform.h"
#include "../platform_error.h"
#include "app_info.h"
#include "process_control_posix.h"

namespace quorvane {
namespace {

constexpr const char* entry_group = "Desktop Entry";

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Consumes the error: it is freed here and must not be touched afterwards.
std::string take_message(GError* error) {
  std::string text = error->message;
  g_error_free(error);
  return text;
}

// A key that is missing or not a boolean counts as not set.
bool has_boolean(GKeyFile* file, const char* key, bool wanted) {
  // The error, not the value, tells a missing key from a false one, since GLib returns FALSE for
  // both. Without this check an entry lacking X-GNOME-Autostart-enabled would read as switched
  // off.
  GError* error = nullptr;
  gboolean value = g_key_file_get_boolean(file, entry_group, key, &error);
  if (error != nullptr) {
    g_error_free(error);
    return false;
  }
  return static_cast<bool>(value) == wanted;
}

}  // namespace

// Quotes the path for an Exec line, where a percent sign starts a field code and so is doubled:
// /opt/50%$x becomes /opt/50%%\$x between the quotes. The key file adds its own backslash escaping
// when the value is stored.
std::string autostart_exec_value(std::string_view program_path) {
  std::string value = "\"";
  for (char c : program_path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      value += '\\';
    }
    value += c;
    if (c == '%') {
      value += '%';
    }
  }
  value += "\" ";
  return value;
}

XdgAutostart::XdgAutostart(std::string entry_path, std::string program_path)
    : entry_path_(std::move(entry_path)), program_path_(std::move(program_path)) {}

bool XdgAutostart::is_enabled() {
  KeyFile file(g_key_file_new());
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file.get(), entry_path_.c_str(), G_KEY_FILE_NONE, &error)) {
    // No entry, or one that is not a desktop entry: not registered. Anything else
    // (say, no permission) the user must hear about.
    bool not_registered = g_error_matches(error, G_FILE_ERROR, G_FILE_ERROR_NOENT) ||
                          error->domain == G_KEY_FILE_ERROR;
    // Frees the error, so its domain and code had to be tested first.
    std::string text = take_message(error);
    if (not_registered) {
      return false;
    }
    throw PlatformError("Der Autostart-Eintrag konnte nicht gelesen werden: " + text);
  }
  if (!g_key_file_has_group(file.get(), entry_group)) {
    return false;
  }
  // With neither key present the entry counts as enabled.
  return !has_boolean(file.get(), "Hidden", true) &&
         !has_boolean(file.get(), "X-GNOME-Autostart-enabled", false);
}

void XdgAutostart::enable() {
  // Starts from an empty key file, so an existing entry is replaced whole and a leftover
  // Hidden=true cannot keep it disabled.
  KeyFile file(g_key_file_new());
  std::string name(app_info::product_name);
  std::string exec = autostart_exec_value(program_path_);
  g_key_file_set_string(file.get(), entry_group, "Type", "Application");
  g_key_file_set_string(file.get(), entry_group, "Name", name.c_str());
  g_key_file_set_string(file.get(), entry_group, "Exec", exec.c_str());
  g_key_file_set_boolean(file.get(), entry_group, "X-GNOME-Autostart-enabled", TRUE);

  g_autofree char* folder = g_path_get_dirname(entry_path_.c_str());
  // Succeeds when the folder already exists; the mode applies only to folders created here.
  if (g_mkdir_with_parents(folder, 0700) != 0) {
    throw PlatformError(std::string("Der Autostart-Ordner konnte nicht angelegt werden: ") +
                        std::generic_category().message(errno));
  }
  GError* error = nullptr;
  if (!g_key_file_save_to_file(file.get(), entry_path_.c_str(), &error)) {
    throw PlatformError("Der Autostart-Eintrag konnte nicht geschrieben werden: " +
                        take_message(error));
  }
}

void XdgAutostart::disable() {
  // A missing file fails here too, which gives the error the interface promises.
  if (g_remove(entry_path_.c_str()) != 0) {
    throw PlatformError(std::string("Der Autostart-Eintrag konnte nicht entfernt werden: ") +
                        std::generic_category().message(errno));
  }
}

std::unique_ptr<Autostart> make_autostart() {
  std::string file_name = std::string(app_info::application_id) + ".desktop";
  g_autofree char* entry_path =
      g_build_filename(g_get_user_config_dir(), "autostart", file_name.c_str(), nullptr);
  return std::make_unique<XdgAutostart>(entry_path, running_program_path());
}

}  // namespace quorvane
