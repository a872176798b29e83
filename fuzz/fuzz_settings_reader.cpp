// Settings file bytes → a record or the defaults; any accepted record written
// back (file layout and compact form) reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/settings_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quorvane::CfgReading reading = quorvane::read_settings_file_text(text);
  if (!reading.cfg) return 0;
  for (const std::string& written : {quorvane::write_settings_file_text(*reading.cfg),
                                     quorvane::write_cfg_compact(*reading.cfg)}) {
    const quorvane::CfgReading again = quorvane::read_settings_file_text(written);
    if (!again.cfg || !(*again.cfg == *reading.cfg)) std::abort();
  }
  return 0;
}
