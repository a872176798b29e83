// Whether and how a Linux system installs an update package: the update is
// offered only when this command is not empty.
#include <gtest/gtest.h>

#include "platform/linux/package_install.h"

namespace quorvane {
namespace {

TEST(PackageInstallCommand, RootUsesAptGetDirectlyAUserGoesThroughPkexec) {
  const std::optional<std::string> pkexec = "/usr/bin/pkexec";
  const std::optional<std::string> apt_get = "/usr/bin/apt-get";
  const std::optional<std::string> none;
  const struct {
    const char* name;
    bool root;
    std::optional<std::string> pkexec, apt_get;
    std::vector<std::string> command;
  } cases[] = {
      {"user with pkexec",
       false,
       pkexec,
       apt_get,
       {"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y"}},
      {"root", true, pkexec, apt_get, {"/usr/bin/apt-get", "install", "-y"}},
      {"root without pkexec", true, none, apt_get, {"/usr/bin/apt-get", "install", "-y"}},
      {"user without pkexec", false, none, apt_get, {}},
      {"no apt-get", false, pkexec, none, {}},
      {"root without apt-get", true, pkexec, none, {}},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(package_install_command(test.root, test.pkexec, test.apt_get), test.command)
        << test.name;
  }
}

}  // namespace
}  // namespace quorvane
