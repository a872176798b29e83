// Fetches one address with the program's HTTP client (WinHTTP) and prints what
// reached the body's receiver as one JSON line, for the client's tests against a
// real server:
//   http_fetch <url> <max-body-bytes>
// {"status":200,"bytes":N,"digest":"<BLAKE2b-512, hex>"} or {"error":"...","bytes":N}
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "core/updater/minisign.h"
#include "platform/http_client.h"

namespace {

class CountingSink final : public quorvane::HttpResponseSink {
 public:
  void begin(const quorvane::HttpResponseHead& head) override { status = head.status; }
  void append(std::string_view piece) override {
    bytes += piece.size();
    digest.update(piece);
  }
  int status = 0;
  std::uint64_t bytes = 0;
  quorvane::updater::FileDigest digest;
};

std::string hex(const quorvane::updater::FileDigest::Value& value) {
  std::string text;
  char pair[3];
  for (const auto byte : value) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 64;
  CountingSink sink;
  nlohmann::json result;
  try {
    quorvane::make_http_client()->stream(argv[1], {}, std::stoull(argv[2]), sink);
    result = {
        {"status", sink.status}, {"bytes", sink.bytes}, {"digest", hex(sink.digest.finish())}};
  } catch (const std::exception& failure) {
    result = {{"error", failure.what()}, {"bytes", sink.bytes}};
  }
  std::printf("%s\n", result.dump().c_str());
  return 0;
}
