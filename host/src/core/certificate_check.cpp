#include "certificate_check.h"

#include <utility>

#include "../platform/platform_error.h"

namespace quorvane {

namespace {

// Only the handshake matters: what the server answers is not read.
constexpr std::uint64_t answer_max_bytes = std::uint64_t{64} * 1024;

}  // namespace

void CertificateCheck::check(std::string url, ReplyCallback done) {
  worker_.post([this, url = std::move(url), done = std::move(done)] {
    try {
      static_cast<void>(http_.get(url, {}, answer_max_bytes));
    } catch (const UntrustedCertificate&) {
      done(Reply::ok(R"("untrusted")"));
      return;
    } catch (const PlatformError&) {
      // Absorbed on purpose: no server, a refused address or a large answer is
      // no word about the certificate.
    }
    done(Reply::ok("null"));
  });
}

}  // namespace quorvane
