#include <gio/gio.h>

#include <memory>
#include <string>

#include "../platform.h"
#include "../platform_error.h"
#include "../url_scheme.h"

namespace quorvane {
namespace {

class GioUrlOpener final : public UrlOpener {
 public:
  // Launching returns once the handler has been started; it does not wait for the
  // browser or mail program.
  void open_url(const std::string& url) override {
    if (!is_openable_url(url)) {
      throw PlatformError("Only http, https, mailto and tel addresses can be opened: " + url);
    }
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
      std::string text = error->message;
      g_error_free(error);
      throw PlatformError("Could not open " + url + ": " + text);
    }
  }
};

}  // namespace

std::unique_ptr<UrlOpener> make_url_opener() { return std::make_unique<GioUrlOpener>(); }

}  // namespace quorvane
