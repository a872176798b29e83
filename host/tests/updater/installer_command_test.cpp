/*
 * Checks the program and arguments with which a downloaded installer is started on Windows.
 * Quoting of a single argument is tested first, because both kinds of installer command build on
 * it: the executable gets the start arguments one by one, while msiexec gets them joined inside
 * one property. The commands are compared as data and nothing is run.
 */
#include <gtest/gtest.h>

#include "installer_command.h"

namespace quorvane::updater {
namespace {

TEST(InstallerCommand, QuotesArgumentsAsWindowsSplitsThemBack) {
  // Quotes are added for empty text, white space or an inner quote. Backslashes are doubled just
  // where a quote follows: the one ending the Program Files path is doubled before the closing
  // quote, the one in a\"b becomes two plus one that escapes the quote, and the pair before a
  // space stays as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"--minimized", "--minimized"},
      {"", R"("")"},
      {"a b", R"("a b")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\Program Files\)", R"("C:\Program Files\\")"},
      {R"(C:\dir\file)", R"(C:\dir\file)"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\ b)", R"("a\\ b")"},
      {"ünïcode", "ünïcode"},
  };
  for (const auto& [argument, expected] : cases) {
    EXPECT_EQ(quote_windows_argument(argument), expected) << argument;
  }
}

TEST(InstallerCommand, StartsTheExecutableInstallerInUpdateMode) {
  const std::vector<std::string> start_arguments = {"--minimized", "a b"};
  const auto command = installer_command(
      InstallerKind::executable, R"(C:\Temp\Quorvane-0.2.3-updater-x\Quorvane-0.2.3-installer.exe)",
      start_arguments, "C:\\Windows");
  EXPECT_EQ(command.program, R"(C:\Temp\Quorvane-0.2.3-updater-x\Quorvane-0.2.3-installer.exe)");
  EXPECT_EQ(command.arguments,
            (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "--minimized", R"("a b")"}));

  // Without start arguments /ARGS still ends the list, with nothing after it.
  EXPECT_EQ(installer_command(InstallerKind::executable, "i.exe", {}, std::nullopt).arguments,
            (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS"}));
}

TEST(InstallerCommand, StartsMsiexecFromTheWindowsFolderPassively) {
  const std::vector<std::string> start_arguments = {"--minimized", R"(say "hi")"};
  const auto command =
      installer_command(InstallerKind::msi_package, R"(C:\Users\Jo Do\Temp\Q-installer.msi)",
                        start_arguments, "C:\\WINDOWS");
  EXPECT_EQ(command.program, R"(C:\WINDOWS\System32\msiexec.exe)");
  // The start arguments are quoted twice over: first as Windows arguments, then, inside the
  // property's own quotes, with every quote doubled. The five quotes at the end are the escaped
  // one doubled, the argument's closing one doubled, and the property's closing one.
  EXPECT_EQ(command.arguments,
            (std::vector<std::string>{"/i", R"("C:\Users\Jo Do\Temp\Q-installer.msi")", "/passive",
                                      "/promptrestart", "AUTOLAUNCHAPP=True",
                                      R"(LAUNCHAPPARGS="--minimized ""say \""hi\""""")"}));

  // Without a Windows folder the bare program name is used; with one, a trailing backslash must
  // not give a double separator.
  const auto plain = installer_command(InstallerKind::msi_package, "Q.msi", {}, std::nullopt);
  EXPECT_EQ(plain.program, "msiexec.exe");
  EXPECT_EQ(plain.arguments.back(), R"(LAUNCHAPPARGS="")");
  EXPECT_EQ(installer_command(InstallerKind::msi_package, "Q.msi", {}, "D:\\Win\\").program,
            R"(D:\Win\System32\msiexec.exe)");
}

}  // namespace
}  // namespace quorvane::updater
