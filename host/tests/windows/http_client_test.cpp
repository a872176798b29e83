// The WinHTTP client's refusals, which must hold before any byte is sent: plain
// http, an extra trusted certificate file, and a server that is not there.
#include <gtest/gtest.h>

#include "platform/http_client.h"
#include "platform/platform_error.h"

namespace quorvane {
namespace {

TEST(WinHttpClient, RefusesEverythingButHttps) {
  auto client = make_http_client();
  for (const char* url : {"http://127.0.0.1:9/latest.json", "ftp://127.0.0.1/x", "not a url"}) {
    SCOPED_TRACE(url);
    EXPECT_THROW(client->get(url, {}, 1024), PlatformError);
  }
}

TEST(WinHttpClient, UnreachableServerIsAnErrorNotAResponse) {
  EXPECT_THROW(
      make_http_client()->get("https://127.0.0.1:9/latest.json", {{"Accept", "*/*"}}, 1024),
      PlatformError);
}

TEST(WinHttpClient, TrustComesOnlyFromTheSystemStore) {
  EXPECT_THROW(make_http_client("C:\\test-ca.pem"), PlatformError);
}

}  // namespace
}  // namespace quorvane
