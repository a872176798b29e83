#pragma once

#include <string>

#include "../platform/http_client.h"
#include "reply.h"
#include "serial_worker.h"

namespace quorvane {

// Whether the crew server's certificate is one the system trusts. The page's
// web engine gives a refused certificate and a server that is not there alike
// ("Load failed"); the host's own HTTPS client, on the same system's trust,
// tells them apart.
class CertificateCheck {
 public:
  explicit CertificateCheck(HttpClient& http) : http_(http) {}

  // Answers later, from a thread of its own (a slow server holds no other
  // command): "untrusted" when the server at `url` shows a certificate the
  // system does not trust for its name, null for anything else (trusted, no
  // server, not an https address).
  void check(std::string url, ReplyCallback done);

 private:
  HttpClient& http_;
  SerialWorker worker_;  // last: it goes first, before what its tasks use
};

}  // namespace quorvane
