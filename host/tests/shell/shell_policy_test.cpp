/*
 * Pins down which addresses and windows the shell trusts, and how fast it reloads a page that
 * died. The permission tests feed tables of addresses through the origin comparison and the rules
 * for bridge calls, navigation and new windows, with look-alike origins among them. The crash test
 * passes its own time points to CrashReload, so it needs no waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "shell/crash_reload.h"
#include "shell/page_assets.h"
#include "shell/permissions.h"

namespace quorvane {
namespace {

TEST(Permissions, AnAddressBelongsToAnOriginOnlyWithItsExactSchemeHostAndPort) {
  struct Case {
    std::string_view origin;
    const char* uri;
    bool inside;
  };
  // An origin has to be followed by the end of the address or by a slash, a question mark or a
  // hash. A plain prefix comparison would let "localhostx", "localhost.evil.example" and ":8080"
  // through, and a plain search would accept the origin inside a query.
  const Case cases[] = {
      {custom_scheme_origin, "quorvane://localhost/index.html", true},
      {custom_scheme_origin, "quorvane://localhost", true},
      {custom_scheme_origin, "quorvane://localhost?x#y", true},
      {custom_scheme_origin, "quorvane://localhost.evil.example/", false},
      {custom_scheme_origin, "http://quorvane.localhost/index.html", false},
      {virtual_host_origin, "http://quorvane.localhost/index.html", true},
      {virtual_host_origin, "http://quorvane.localhost/", true},
      {virtual_host_origin, "http://quorvane.localhost#top", true},
      {virtual_host_origin, "http://quorvane.localhost:8080/index.html", false},
      {virtual_host_origin, "http://quorvane.localhost.evil.example/", false},
      {virtual_host_origin, "http://quorvane.localhostx/", false},
      {virtual_host_origin, "https://quorvane.localhost/index.html", false},
      {virtual_host_origin, "http://evil.example/?http://quorvane.localhost/", false},
      {virtual_host_origin, "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_address_in_origin(c.uri, c.origin), c.inside) << c.origin << " " << c.uri;
  }
}

TEST(Permissions, TheBridgeAnswersOnlyTheProgramsPageInTheMainWindow) {
  const std::string page = std::string(program_origin) + "/index.html";
  EXPECT_TRUE(bridge_call_permitted("main", page));
  EXPECT_FALSE(bridge_call_permitted("other", page));
  EXPECT_FALSE(bridge_call_permitted("main", "https://veldmark.example/"));
  EXPECT_TRUE(navigation_permitted(page));
  EXPECT_FALSE(navigation_permitted("https://veldmark.example/"));
}

TEST(Permissions, OnlyWebPagesOfOtherOriginsOpenInTheBrowser) {
  const std::string own_page = std::string(program_origin) + "/index.html";
  struct Case {
    std::string uri;
    bool opens;
  };
  // Being foreign is not enough: the address must also be http or https, so file, mailto and
  // javascript addresses are not handed to the system.
  const Case cases[] = {
      {"https://veldmark.example/crew", true},
      {"http://127.0.0.1:8787/", true},
      {own_page, false},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"mailto:pilot@veldmark.example", false},
      {"javascript:alert(1)", false},
      {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(new_window_opens_in_browser(c.uri), c.opens) << c.uri;
  }
}

TEST(Permissions, OnlyTheProgramsOwnPageInTheMainWindowMayCallTheHost) {
  const std::string origin(program_origin);
  struct Case {
    const char* label;
    std::string uri;
    bool permitted;
  };
  const Case cases[] = {
      {"main", origin + "/index.html", true},
      {"main", origin + "/", true},
      {"main", origin, true},
      {"main", origin + "/index.html?x=1#top", true},
      {"other", origin + "/index.html", false},
      {"main", origin + ".evil.example/index.html", false},
      {"main", origin + ":8080/index.html", false},
      {"main", origin + "x/", false},
      {"main", "quorvane://evil/index.html", false},
      {"main", "https://veldmark.example/", false},
      {"main", "about:blank", false},
      {"main", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bridge_call_permitted(c.label, c.uri), c.permitted) << c.label << " " << c.uri;
    // The navigation rule takes no window label. The "other" row is refused for its label alone,
    // and its address would pass as a navigation, so it is left out here.
    if (std::string(c.label) == "main") {
      EXPECT_EQ(navigation_permitted(c.uri), c.permitted) << c.uri;
    }
  }
}

TEST(CrashReload, ReloadsAtOnceUnlessTheLastDeathWasWithinAMinute) {
  using std::chrono::seconds;
  // One object takes all four deaths, since each delay depends on the death before it.
  CrashReload reload;
  const auto start = CrashReload::Clock::now();
  EXPECT_EQ(reload.delay_after_death(start), seconds(0));
  EXPECT_EQ(reload.delay_after_death(start + seconds(5)), seconds(60));
  // The minute runs from the latest death, not the first: 64 is 59 seconds after 5, so the wait
  // stays at 60. The next death at 125 comes 61 seconds after 64 and reloads at once.
  EXPECT_EQ(reload.delay_after_death(start + seconds(64)), seconds(60));
  EXPECT_EQ(reload.delay_after_death(start + seconds(125)), seconds(0));
}

}  // namespace
}  // namespace quorvane
