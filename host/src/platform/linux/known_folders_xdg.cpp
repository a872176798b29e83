// Folders after the XDG base directory rules, as GLib reads them.
#include <glib.h>

#include <app_info.h>

#include "../known_folders.h"
#include "../platform.h"

namespace quorvane {

namespace {

class XdgKnownFolders : public KnownFolders {
 public:
  std::optional<std::string> application_config_folder() override {
    const char* config = g_get_user_config_dir();
    if (config == nullptr || *config == '\0') return std::nullopt;
    return std::string(config) + "/" + std::string(app_info::application_id);
  }

  std::string temporary_folder() override { return g_get_tmp_dir(); }
};

}  // namespace

std::unique_ptr<KnownFolders> make_known_folders() { return std::make_unique<XdgKnownFolders>(); }

}  // namespace quorvane
