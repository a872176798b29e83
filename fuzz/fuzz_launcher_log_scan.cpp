// The launcher-log scan over arbitrary text: it must not crash, and whatever it
// answers must look like a drive path ending in the install-folder name.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/game_log_search.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> folder = quorvane::find_install_folder(text);
  if (!folder) return 0;
  if (folder->size() < 4 || (*folder)[1] != ':' || folder->front() == '=') std::abort();
  constexpr std::string_view name = "starcitizen";
  const std::string_view tail = std::string_view(*folder).substr(folder->size() - name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((tail[i] | 0x20) != name[i]) std::abort();
  }
  return 0;
}
