#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;

  // The first header of this name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

// HTTPS GET for the updater. Certificates and host names are always verified;
// redirects are followed over https only. Throws PlatformError when no
// response arrives (network, TLS, a plain http address); any status is a response.
// A body is never held beyond `max_body_bytes`: a Content-Length above it is
// refused before the body is read, and a body that runs past it is cut off;
// both throw PlatformError (a server that never stops sending must not grow the
// program until memory runs out).
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  virtual HttpResponse get(const std::string& url, const HttpHeaders& headers,
                           std::uint64_t max_body_bytes) = 0;
};

// The text of the PlatformError for a body above the limit.
std::string body_too_large_text(std::uint64_t max_body_bytes);

// The platform's client. `ca_file`, for tests, names PEM certificates to trust
// in place of the system's.
std::unique_ptr<HttpClient> make_http_client(std::optional<std::string> ca_file = std::nullopt);

inline std::string body_too_large_text(std::uint64_t max_body_bytes) {
  return "Die Antwort ist groesser als erlaubt (hoechstens " + std::to_string(max_body_bytes) +
         " Bytes).";
}

inline std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [&](char a, char b) { return lower(a) == lower(b); })) {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace quorvane
