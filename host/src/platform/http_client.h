#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform_error.h"

namespace quorvane {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A response's status and headers.
struct HttpResponseHead {
  int status = 0;
  HttpHeaders headers;

  // The first header of this name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse : HttpResponseHead {
  std::string body;
};

// Takes a response as it arrives. Whatever either call throws ends the transfer
// and leaves HttpClient::stream as it was thrown.
class HttpResponseSink {
 public:
  virtual ~HttpResponseSink() = default;
  // The final response's head (redirects followed), once, before any of its body.
  virtual void begin(const HttpResponseHead& head) = 0;
  // The next piece of the body.
  virtual void append(std::string_view piece) = 0;
};

// The server's certificate is not one the system trusts for the server's name.
class UntrustedCertificate : public PlatformError {
 public:
  using PlatformError::PlatformError;
};

// HTTPS GET for the updater. Certificates and host names are always verified;
// redirects are followed over https only. Throws PlatformError when no
// response arrives (network, TLS, a plain http address), UntrustedCertificate
// when the certificate is refused; any status is a response.
// A body never goes beyond `max_body_bytes`: a Content-Length above it is
// refused before the body is read, and a body that runs past it is cut off
// before the piece that would pass it; both throw PlatformError (a server that
// never stops sending must not grow the program until memory runs out).
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Hands the response to `sink` piece by piece, so a large body need not be
  // held anywhere whole.
  virtual void stream(const std::string& url, const HttpHeaders& headers,
                      std::uint64_t max_body_bytes, HttpResponseSink& sink) = 0;
  // The whole response, for bodies that are small by their limit.
  HttpResponse get(const std::string& url, const HttpHeaders& headers,
                   std::uint64_t max_body_bytes);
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

inline std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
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

inline HttpResponse HttpClient::get(const std::string& url, const HttpHeaders& headers,
                                    std::uint64_t max_body_bytes) {
  class Collector final : public HttpResponseSink {
   public:
    void begin(const HttpResponseHead& head) override {
      static_cast<HttpResponseHead&>(response) = head;
    }
    void append(std::string_view piece) override { response.body.append(piece); }
    HttpResponse response;
  } collector;
  stream(url, headers, max_body_bytes, collector);
  return std::move(collector.response);
}

}  // namespace quorvane
