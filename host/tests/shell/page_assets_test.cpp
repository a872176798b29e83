/*
 * Looks up the embedded page files by request path and checks their content types and that their
 * bytes are there. It then reads index.html out of the same table and looks up what its src and
 * href attributes name, so a file the page needs but the build left out shows up here. A last test
 * searches the served deploy.js for the settings from app_info, written exactly as the test writes
 * them.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <string>

#include "app_info.h"
#include "shell/page_assets.h"

namespace quorvane {
namespace {

TEST(PageAssets, ServesThePageFilesWithTheirContentTypes) {
  struct Case {
    const char* request_path;
    const char* content_type;
  };
  const Case cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/index.html", "text/html; charset=utf-8"},
      {"/core/parser.js", "text/javascript; charset=utf-8"},
      {"/core/rules.json", "application/json"},
      {"/page.css", "text/css; charset=utf-8"},
      {"/page/controller.js", "text/javascript; charset=utf-8"},
      // the chart library, from npm's folder; the logbook loads it by name
      {"/vendor/uPlot.iife.min.js", "text/javascript; charset=utf-8"},
      {"/vendor/uPlot.min.css", "text/css; charset=utf-8"},
  };
  for (const Case& c : cases) {
    auto asset = find_page_asset(c.request_path);
    ASSERT_TRUE(asset) << c.request_path;
    EXPECT_EQ(asset->content_type, c.content_type) << c.request_path;
    EXPECT_FALSE(asset->bytes.empty()) << c.request_path;
  }
}

// The file list of the build is kept by hand: whatever the page loads must be in it.
TEST(PageAssets, EveryFileThePageLoadsIsEmbedded) {
  // The copy has to outlive the loop, because the regex matches keep iterators into this string.
  const std::string page(find_page_asset("/index.html")->bytes);
  // Group 1 is the text between the quotes. The # delimiter is needed because the pattern itself
  // contains a parenthesis followed by a quote, which would end a plain raw string.
  const std::regex reference(R"#((?:src|href)="([^"]+)")#");
  int references = 0;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), reference);
       it != std::sregex_iterator(); ++it) {
    // References are taken as relative to the root: "page.css" is looked up as "/page.css".
    EXPECT_TRUE(find_page_asset("/" + (*it)[1].str())) << (*it)[1].str();
    ++references;
  }
  // Without a lower bound the test would also pass when the pattern matched nothing.
  EXPECT_GE(references, 3);
}

TEST(PageAssets, AnythingElseIsNotFound) {
  // The lookup is exact: no folder, no doubled slash, no other letter case.
  for (const char* path :
       {"/missing.html", "/../CMakeLists.txt", "/core", "/core/", "//index.html", "/INDEX.HTML"}) {
    EXPECT_FALSE(find_page_asset(path)) << path;
  }
}

TEST(PageAssets, ContentTypeFollowsTheExtension) {
  struct Case {
    const char* name;
    const char* content_type;
  };
  // The last dot decides, so archive.json.gz is not JSON, and a name that is nothing but ".js"
  // counts as having no extension.
  const Case cases[] = {
      {"a.css", "text/css; charset=utf-8"},
      {"icon.svg", "image/svg+xml"},
      {"icon.png", "image/png"},
      {"app.ico", "image/x-icon"},
      {"x.mjs", "text/javascript; charset=utf-8"},
      {"font.woff2", "font/woff2"},
      {"data.bin", "application/octet-stream"},
      {".js", "application/octet-stream"},
      {"archive.json.gz", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(content_type_for(c.name), c.content_type) << c.name;
  }
}

// The build writes the crew's deployment settings into the served page.
TEST(PageAssets, PageCarriesTheDeploymentSettings) {
  std::string page(find_page_asset("/page/deploy.js")->bytes);
  nlohmann::json expected = {{"crewServer", app_info::crew_server},
                             {"homepage", app_info::homepage},
                             {"tokenPrefix", app_info::token_prefix}};
  // dump() writes the keys in sorted order and without spaces, so the build has to write them the
  // same way for the search to match.
  std::string line = "/*deploy*/" + expected.dump() + "/*end-deploy*/";
  EXPECT_NE(page.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace quorvane
