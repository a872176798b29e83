/*
 * Checks which addresses may be handed to the system for opening. A table of addresses goes
 * through is_openable_url, and one refused address goes to an opener from make_url_opener, which
 * has to throw PlatformError rather than open it.
 */
#include "platform/url_scheme.h"

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/platform_error.h"

namespace quorvane {
namespace {

TEST(UrlScheme, OnlyWebMailAndPhoneAddressesAreOpenable) {
  struct Case {
    const char* url;
    bool openable;
  };
  // Near misses stand beside plain refusals: httpx only begins like http, http: lacks its two
  // slashes, and a leading blank is not trimmed away.
  const Case cases[] = {
      {"https://veldmark.example/crew", true},
      {"http://127.0.0.1:8787/", true},
      {"HTTPS://VELDMARK.EXAMPLE", true},
      {"mailto:crew@veldmark.example", true},
      {"tel:+49301234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"quorvane://localhost/index.html", false},
      {"ftp://veldmark.example", false},
      {"smb://share/x", false},
      {"httpx://veldmark.example", false},
      {"http:veldmark.example", false},
      {" https://veldmark.example", false},
      {"", false},
      {"https", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_openable_url(c.url), c.openable) << c.url;
  }
}

TEST(UrlOpener, RefusesOtherSchemesWithAnErrorText) {
  auto opener = make_url_opener();
  try {
    opener->open_url("file:///etc/passwd");
    FAIL() << "file: address was handed to the system";
  } catch (const PlatformError& error) {
    EXPECT_NE(std::string(error.what()).find("file:///etc/passwd"), std::string::npos);
  }
}

}  // namespace
}  // namespace quorvane
