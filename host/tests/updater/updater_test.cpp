/*
 * Runs the updater from the manifest request to the start of the installer, against real HTTPS
 * servers on loopback. A test publishes a signed installer and a manifest into the served folder,
 * changes what it wants to see refused, and lets run_flow check and install. The recording
 * launcher and process show what would have been started or ended, and the staging folder shows
 * what was left on disk. Keys, served folder and servers are shared by a suite, while the
 * configuration, recorders and staging folder belong to one test, and SetUp clears the served
 * folder.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "../../src/platform/platform_error.h"
#include "posix_test_support.h"
#include "updater.h"
#include "updater_test_support.h"

namespace quorvane::updater {
namespace {

using nlohmann::json;
using testing::SigningKey;
using testing::TempFolder;

struct Launch {
  std::string program;
  std::vector<std::string> arguments;
};

class RecordingLauncher final : public InstallerLauncher {
 public:
  void launch(const std::string& program, const std::vector<std::string>& arguments) override {
    launches.push_back({program, arguments});
    // A package is named last and removed once installed: keep what it held.
    if (!arguments.empty() && std::filesystem::is_regular_file(arguments.back())) {
      last_file = testing::read_file(arguments.back());
    }
    // Thrown after the launch was recorded, so a test can see that a start was tried and failed.
    // The text is expected to reach the page unchanged as the error.
    if (fails) throw PlatformError("Die Installation des Updates wurde nicht erlaubt.");
  }
  std::vector<Launch> launches;
  std::string last_file;
  bool fails = false;
};

class RecordingProcess final : public ProcessControl {
 public:
  // Returns instead of ending the process, so the test runs on and still gets the reply of the
  // installation.
  void exit(int code) override { exit_codes.push_back(code); }
  void relaunch() override { ++relaunches; }
  std::vector<int> exit_codes;
  int relaunches = 0;
};

// The updater against loopback HTTPS servers with a test CA, releases signed
// by the minisign program, and a launcher that records instead of starting.
class UpdaterFlow : public ::testing::Test {
 public:
  // Keys and the server are costly to make, so a suite shares them. The served folder has to exist
  // before the server that is given its path; tests change its files later while the server runs.
  static void SetUpTestSuite() {
    keys_folder_ = new TempFolder;
    release_key_ = new SigningKey(keys_folder_->path(), "release");
    other_key_ = new SigningKey(keys_folder_->path(), "other");
    site_ = new TempFolder;
    const auto& certs = testing::test_certificates();
    server_ = new testing::HttpsServer(site_->path(), certs / "good.pem", certs / "good.key");
  }
  // Suites derived from this one set up and tear down the same members again.
  static void TearDownTestSuite() {
    // Servers go before the folder they serve. The pointers are set back to null because a later
    // suite runs this setup again and because null is how a test sees that the servers with bad
    // certificates are not running. Deleting a null pointer does nothing, so suites that did not
    // start those need no special case.
    delete std::exchange(wrong_host_server_, nullptr);
    delete std::exchange(untrusted_server_, nullptr);
    delete std::exchange(server_, nullptr);
    delete std::exchange(site_, nullptr);
    delete std::exchange(other_key_, nullptr);
    delete std::exchange(release_key_, nullptr);
    delete std::exchange(keys_folder_, nullptr);
  }

  void SetUp() override {
    // Manifest, replies and request log of the test before would otherwise still be there, and a
    // 503 arranged for one case would answer the next.
    for (const auto& entry : std::filesystem::directory_iterator(site_->path())) {
      std::filesystem::remove(entry.path());
    }
    // The values are given by position and have to follow the order of the fields in
    // UpdaterConfig. The running version is 0.2.2, so the 0.2.3 that publish uses by default is
    // newer. Assigning the whole struct also undoes what an earlier case changed in it.
    config_ = {server_->url("/static/vdk/latest.json"),
               release_key_->public_key(),
               "0.2.2",
               "Quorvane",
               {"windows-x86_64-nsis", "windows-x86_64"},
               true,
               {},
               {"--minimized", "a b"},
               "C:\\Windows"};
  }

  // Servers with the certificates the client must refuse, started by the test that needs them.
  static void start_servers_with_bad_certificates() {
    const auto& certs = testing::test_certificates();
    // Both serve the same folder as the good server, so the certificate is the one thing that
    // differs when a request to them is refused.
    untrusted_server_ =
        new testing::HttpsServer(site_->path(), certs / "untrusted.pem", certs / "untrusted.key");
    wrong_host_server_ =
        new testing::HttpsServer(site_->path(), certs / "wrong-host.pem", certs / "wrong-host.key");
  }

  // Serves `installer` signed as asked and a manifest for `version` naming it.
  std::string publish(const std::string& installer, const std::string& version = "0.2.3",
                      bool legacy = false, const SigningKey* key = nullptr,
                      const std::string& platform_key = "windows-x86_64-nsis") {
    // The name is fixed, so publishing again replaces the installer and, further down, the
    // manifest.
    const auto path = site_->path() / "installer.bin";
    testing::write_file(path, installer);
    // Signs the file as it lies in the folder. A test that wants a mismatch changes the file or
    // the manifest afterwards.
    const std::string signature = (key ? key : release_key_)->sign(path, legacy);
    publish_manifest(
        {{"version", version},
         {"notes", "Neu: MAYDAY-Ton"},
         {"pub_date", "2026-05-01T12:00:00Z"},
         {"platforms",
          {{platform_key,
            {{"url", server_->url("/static/vdk/installer.bin")}, {"signature", signature}}}}}});
    return signature;
  }

  void publish_manifest(const json& manifest) { publish_manifest_text(manifest.dump()); }
  // Takes raw text so that a test can also serve something that is not JSON.
  void publish_manifest_text(const std::string& text) {
    testing::write_file(site_->path() / "latest.json", text);
  }
  // Maps a request path to what the server should do differently there, such as a status, a
  // content_length or an endless body. A second call replaces the whole map.
  void set_replies(const json& replies) {
    testing::write_file(site_->path() / "replies.json", replies.dump());
  }
  // Reads back what publish wrote, so a test can alter one field and keep the rest valid.
  json manifest() const { return json::parse(testing::read_file(site_->path() / "latest.json")); }

  std::unique_ptr<Updater> make_updater() {
    return std::make_unique<Updater>(config_, *http_, launcher_, process_, staging_);
  }

  // Turns a callback operation into a blocking call. It works whether the reply comes before the
  // operation returns or later from another thread. The callback must run exactly once: without it
  // this waits forever, and a second set_value throws.
  static Reply wait_for(const std::function<void(ReplyCallback)>& operation) {
    std::promise<Reply> answer;
    operation([&answer](Reply reply) { answer.set_value(std::move(reply)); });
    return answer.get_future().get();
  }

  // Check, then download and install when an update was offered.
  std::pair<Reply, std::optional<Reply>> run_flow() {
    // Check and download have to go to the same updater, because an updater that has made no offer
    // refuses to install.
    const auto updater = make_updater();
    const Reply offer = wait_for([&](ReplyCallback done) { updater->check(std::move(done)); });
    // An ok reply with the body "null" means there is no update. An empty second value therefore
    // tells the tests that no installation was tried.
    if (offer.kind != Reply::Kind::ok || offer.body == "null") return {offer, std::nullopt};
    return {offer,
            wait_for([&](ReplyCallback done) { updater->download_and_install(std::move(done)); })};
  }

  // The common end of the refusal tests: no file staged, no program started, and the running
  // program neither ended nor restarted.
  void expect_nothing_written_or_started() {
    EXPECT_TRUE(staging_folder_.is_empty());
    EXPECT_TRUE(launcher_.launches.empty());
    EXPECT_TRUE(process_.exit_codes.empty());
    EXPECT_EQ(process_.relaunches, 0);
  }

  // The server's log holds one JSON object per line, in the order the requests came.
  std::vector<json> requests() const {
    std::vector<json> lines;
    std::istringstream log(testing::read_file(site_->path() / "requests.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(json::parse(line));
    return lines;
  }

  static inline TempFolder* keys_folder_ = nullptr;
  static inline SigningKey* release_key_ = nullptr;
  static inline SigningKey* other_key_ = nullptr;
  static inline TempFolder* site_ = nullptr;
  static inline testing::HttpsServer* server_ = nullptr;
  static inline testing::HttpsServer* untrusted_server_ = nullptr;
  static inline testing::HttpsServer* wrong_host_server_ = nullptr;

  UpdaterConfig config_;
  // Trusts the test CA, which is why good.pem is accepted while the certificates of the two bad
  // servers are not.
  std::unique_ptr<HttpClient> http_ =
      make_http_client((testing::test_certificates() / "test-ca.pem").string());
  RecordingLauncher launcher_;
  RecordingProcess process_;
  TempFolder staging_folder_;
  // Declared after staging_folder_, since members are initialised in this order and this one needs
  // the folder's path.
  TemporaryFolderStaging staging_{staging_folder_.path()};
};

// Puts a text file before the named entry, so an updater that took the first entry without looking
// at its name would fail.
std::string zip_of(const std::string& name, const std::string& bytes) {
  TempFolder folder;
  const auto path = folder.path() / "a.zip";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE, &error);
  zip_file_add(archive, "README.txt", zip_source_buffer(archive, "hi", 2, 0), 0);
  zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0), 0);
  // The sources point at the caller's bytes without copying them; this call reads them and writes
  // the archive.
  zip_close(archive);
  return testing::read_file(path);
}

TEST_F(UpdaterFlow, OffersANewerReleaseAndStartsItsVerifiedInstaller) {
  const std::string installer = "MZ\x90 the new Quorvane " + std::string(100000, 'q');
  // Runs once with each of the two minisign signature forms, "Ed" over the file itself and "ED"
  // over its hash; the updater must accept both.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "Ed" : "ED");
    publish(installer, "v0.2.3", legacy);
    // The recorders live as long as the test, so the second round would otherwise count the first
    // one's launch and exit.
    launcher_.launches.clear();
    process_.exit_codes.clear();

    const auto [offer, installed] = run_flow();
    ASSERT_EQ(offer.kind, Reply::Kind::ok) << offer.body;
    // The leading "v" of the published version is gone in the offer, and the manifest's notes
    // arrive as "body".
    EXPECT_EQ(json::parse(offer.body),
              json({{"available", true}, {"version", "0.2.3"}, {"body", "Neu: MAYDAY-Ton"}}));
    ASSERT_TRUE(installed);
    ASSERT_EQ(installed->kind, Reply::Kind::ok) << installed->body;

    ASSERT_EQ(launcher_.launches.size(), 1u);
    const Launch& launch = launcher_.launches[0];
    const std::filesystem::path program = launch.program;
    EXPECT_EQ(program.filename(), "Quorvane-0.2.3-installer.exe");
    // The folder's name goes on after this prefix, so only its start can be compared.
    EXPECT_TRUE(program.parent_path().filename().string().starts_with("Quorvane-0.2.3-updater-"));
    EXPECT_EQ(program.parent_path().parent_path(), staging_folder_.path());
    // The installer is still in the staging folder after a successful start, unlike a Debian
    // package, because the started program is this very file.
    EXPECT_EQ(testing::read_file(program), installer);
    // What follows /ARGS are the configured start arguments. The one with a space is quoted so
    // that it stays a single argument: a b becomes "a b".
    EXPECT_EQ(launch.arguments,
              (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "--minimized", "\"a b\""}));
    EXPECT_EQ(process_.exit_codes, std::vector<int>{0});
  }

  const auto sent = requests();
  // Two rounds with two requests each: the manifest at 0 and 2, the installer at 1 and 3.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0]["accept"], "application/json");
  EXPECT_EQ(sent[1]["accept"], "application/octet-stream");
  EXPECT_EQ(sent[0]["user_agent"], "Quorvane-Updater/0.2.2");
  EXPECT_EQ(sent[1]["user_agent"], sent[0]["user_agent"]);
}

TEST_F(UpdaterFlow, StartsMsiPackagesThroughMsiexecAlsoFromArchives) {
  const std::string package = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "msi body";
  // The same package once as it is and once inside a ZIP; both have to end in the same msiexec
  // call with the same file contents.
  const std::pair<std::string, std::string> published[] = {
      {"package", package}, {"archive", zip_of("Quorvane.msi", package)}};
  for (const auto& [name, file] : published) {
    SCOPED_TRACE(name);
    publish(file);
    launcher_.launches.clear();
    const auto [offer, installed] = run_flow();
    ASSERT_TRUE(installed && installed->kind == Reply::Kind::ok);
    ASSERT_EQ(launcher_.launches.size(), 1u);
    const Launch& launch = launcher_.launches[0];
    // Built from the Windows folder in the configuration, not found through a search path.
    EXPECT_EQ(launch.program, "C:\\Windows\\System32\\msiexec.exe");
    ASSERT_EQ(launch.arguments.size(), 6u);
    const std::filesystem::path package_path = launch.arguments[1];
    EXPECT_EQ(package_path.filename(), "Quorvane-0.2.3-installer.msi");
    EXPECT_EQ(testing::read_file(package_path), package);
    // The start arguments travel inside one quoted property, where a quote is written twice. So a
    // b, which needs quotes of its own, appears as ""a b"" within LAUNCHAPPARGS="...".
    EXPECT_EQ(
        launch.arguments,
        (std::vector<std::string>{"/i", package_path.string(), "/passive", "/promptrestart",
                                  "AUTOLAUNCHAPP=True", R"(LAUNCHAPPARGS="--minimized ""a b""")"}));
  }
}

TEST_F(UpdaterFlow, UsesTheArchivedExecutableInstaller) {
  // The installer lies in a subfolder of the archive. What gets started must be the unpacked file,
  // not the ZIP.
  publish(zip_of("setup/Quorvane-setup.exe", "MZ zipped"));
  const auto [offer, installed] = run_flow();
  ASSERT_TRUE(installed && installed->kind == Reply::Kind::ok);
  ASSERT_EQ(launcher_.launches.size(), 1u);
  EXPECT_EQ(testing::read_file(launcher_.launches[0].program), "MZ zipped");
  EXPECT_EQ(launcher_.launches[0].arguments[0], "/P");
}

// The Linux way: a verified Debian package goes to the package manager while the
// program runs on; the page then restarts it.
class PackageUpdaterFlow : public UpdaterFlow {
 protected:
  void SetUp() override {
    // Has to come first: it assigns the whole configuration for Windows, and the lines below
    // replace what differs on Linux.
    UpdaterFlow::SetUp();
    config_.platform_keys = {"linux-x86_64"};
    config_.package_install_command = {"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y"};
    config_.start_arguments = {};
  }
  void publish_package(const std::string& bytes) {
    publish(bytes, "0.2.3", false, nullptr, "linux-x86_64");
  }
  // Just enough for the file to be recognised: the ar header and the debian-binary member, then
  // filler. Nothing here really installs it.
  const std::string package =
      "!<arch>\ndebian-binary   1734462000  0     0     100644  4  `\n2.0\n" +
      std::string(50000, 'd');
};

TEST_F(PackageUpdaterFlow, InstallsTheVerifiedPackageAndKeepsRunning) {
  publish_package(package);
  const auto [offer, installed] = run_flow();
  ASSERT_EQ(offer.kind, Reply::Kind::ok) << offer.body;
  ASSERT_TRUE(installed);
  ASSERT_EQ(installed->kind, Reply::Kind::ok) << installed->body;
  ASSERT_EQ(launcher_.launches.size(), 1u);
  const Launch& launch = launcher_.launches[0];
  EXPECT_EQ(launch.program, "/usr/bin/pkexec");
  // The command's first word is the program and the remaining three are its first arguments; the
  // path of the package is added as the fourth.
  ASSERT_EQ(launch.arguments.size(), 4u);
  EXPECT_EQ(std::vector(launch.arguments.begin(), launch.arguments.end() - 1),
            (std::vector<std::string>{"/usr/bin/apt-get", "install", "-y"}));
  EXPECT_EQ(std::filesystem::path(launch.arguments[3]).filename(), "Quorvane-0.2.3-installer.deb");
  // Compared with the copy the launcher took during the call, since the file itself no longer
  // exists here.
  EXPECT_EQ(launcher_.last_file, package);
  // Installed: the program runs on (the page asks for the restart) and the file is gone.
  EXPECT_TRUE(process_.exit_codes.empty());
  EXPECT_TRUE(staging_folder_.is_empty());
}

TEST_F(PackageUpdaterFlow, ARefusedOrFailedInstallationIsReportedAndTheProgramRunsOn) {
  publish_package(package);
  launcher_.fails = true;
  const auto [offer, installed] = run_flow();
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->kind, Reply::Kind::error);
  // The launcher's own message reaches the page, so the user reads why the installation failed.
  EXPECT_EQ(installed->body, "Die Installation des Updates wurde nicht erlaubt.");
  EXPECT_EQ(launcher_.launches.size(), 1u);
  EXPECT_TRUE(process_.exit_codes.empty());
  EXPECT_TRUE(staging_folder_.is_empty());
}

TEST_F(PackageUpdaterFlow, EachSystemInstallsOnlyItsOwnKind) {
  // A Windows installer named for Linux, and a package offered to Windows.
  publish("MZ installer", "0.2.3", false, nullptr, "linux-x86_64");
  auto [offer, installed] = run_flow();
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->kind, Reply::Kind::error);

  // Without a package command and with a Windows key, the same fixture acts as a Windows system
  // again.
  config_.platform_keys = {"windows-x86_64-nsis"};
  config_.package_install_command = {};
  publish(package);
  // offer and installed name the members of the first result, so they can be assigned again for
  // the second run.
  std::tie(offer, installed) = run_flow();
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->kind, Reply::Kind::error);
  // Nothing was cleared between the two runs, so this covers both.
  expect_nothing_written_or_started();
}

// One way to spoil a release. arrange runs on a fresh SetUp and publishes what the server will
// offer.
struct RefusedCase {
  const char* name;
  std::function<void(UpdaterFlow&)> arrange;
  bool offered;  // the check offers the update, the download refuses it
};

TEST_F(UpdaterFlow, WritesAndStartsNothingForAnythingButAValidNewerRelease) {
  start_servers_with_bad_certificates();
  const std::string installer = "MZ valid installer";
  // Publishes a valid release, then changes the manifest alone, so a refusal can only come from
  // that change. The inner lambda copies change and installer, because change is a parameter and
  // is gone by the time the case runs.
  const auto signed_and_then = [&](std::function<void(UpdaterFlow&, json&)> change) {
    return [=](UpdaterFlow& flow) {
      flow.publish(installer);
      json manifest = flow.manifest();
      change(flow, manifest);
      flow.publish_manifest(manifest);
    };
  };
  // Returns a reference into the manifest, so assigning to the result changes the manifest itself.
  const auto signature_of = [](json& manifest) -> json& {
    return manifest["platforms"]["windows-x86_64-nsis"]["signature"];
  };
  const RefusedCase cases[] = {
      {"a byte of the file changed",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         std::string changed = installer;
         // Turns the "a" of "valid" into "A". Length and leading "MZ" stay as they were, so
         // nothing but the signature can give the change away.
         changed[4] ^= 0x20;
         testing::write_file(site_->path() / "installer.bin", changed);
       },
       true},
      {"another key",
       [&](UpdaterFlow& flow) { flow.publish(installer, "0.2.3", false, other_key_); }, true},
      {"another key claiming the release key's id",
       [&](UpdaterFlow& flow) {
         const auto own = flow.publish(installer);
         // The second publish replaces file and manifest, but the installer bytes are the same.
         // With the key id swapped in, the signature looks like the release key's, and the check
         // of the signature itself has to refuse it.
         const auto foreign = flow.publish(installer, "0.2.3", false, other_key_);
         json manifest = flow.manifest();
         signature_of(manifest) = testing::with_key_id(foreign, testing::key_id_of(own));
         flow.publish_manifest(manifest);
       },
       true},
      {"another key id", signed_and_then([&](UpdaterFlow&, json& manifest) {
         // The reverse of the case above: the signature is right and the key id is wrong. The
         // replacement has eight characters, as long as a key id.
         signature_of(manifest) =
             testing::with_key_id(signature_of(manifest).get<std::string>(), "87654321");
       }),
       true},
      {"a changed trusted comment", signed_and_then([&](UpdaterFlow&, json& manifest) {
         auto text = testing::from_base64(signature_of(manifest).get<std::string>());
         // Replaces 11 characters with 11, so the layout stays intact. The signature over the file
         // still holds; the trusted comment is covered by the second, global signature, and that
         // one no longer fits.
         text.replace(text.find("timestamp:1"), 11, "timestamp:2");
         signature_of(manifest) = testing::to_base64(text);
       }),
       true},
      {"a signature that is no minisign signature",
       signed_and_then([&](UpdaterFlow&, json& manifest) { signature_of(manifest) = "c2ln"; }),
       true},
      {"the running version", [&](UpdaterFlow& flow) { flow.publish(installer, "0.2.2"); }, false},
      {"a lower version", [&](UpdaterFlow& flow) { flow.publish(installer, "v0.2.1"); }, false},
      {"a pre-release of the running version",
       [&](UpdaterFlow& flow) { flow.publish(installer, "0.2.2-rc.1"); }, false},
      {"no entry for this platform", signed_and_then([&](UpdaterFlow&, json& manifest) {
         // The entry is intact but filed under Linux, so no key this system looks for is present.
         manifest["platforms"] = {{"linux-x86_64", manifest["platforms"]["windows-x86_64-nsis"]}};
       }),
       false},
      {"no platforms and no url", signed_and_then([&](UpdaterFlow&, json& manifest) {
         // Moves the signature to the top level, where a manifest without platforms keeps it, but
         // leaves out the url. The signature has to be read before platforms is erased.
         manifest["signature"] = signature_of(manifest);
         manifest.erase("platforms");
       }),
       false},
      {"an unparsable pub_date",
       signed_and_then([&](UpdaterFlow&, json& manifest) { manifest["pub_date"] = "1. Mai 2026"; }),
       false},
      {"204",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         flow.set_replies({{"/static/vdk/latest.json", {{"status", 204}}}});
       },
       false},
      {"a manifest that is not JSON",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         flow.publish_manifest_text("<html>Wartung</html>");
       },
       false},
      {"a server error",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         flow.set_replies({{"/static/vdk/latest.json", {{"status", 503}}}});
       },
       false},
      {"an http endpoint",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         flow.config_.endpoint = "http://127.0.0.1:9/static/vdk/latest.json";
       },
       false},
      {"an http download", signed_and_then([&](UpdaterFlow&, json& manifest) {
         // The manifest comes over HTTPS and is offered; the address of the installer is judged
         // when the download starts. An http endpoint, in contrast, already fails the check.
         manifest["platforms"]["windows-x86_64-nsis"]["url"] = "http://127.0.0.1:9/installer.bin";
       }),
       true},
      {"a certificate from an untrusted CA",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         flow.config_.endpoint = untrusted_server_->url("/static/vdk/latest.json");
       },
       false},
      {"a certificate for another host name",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         flow.config_.endpoint = wrong_host_server_->url("/static/vdk/latest.json");
       },
       false},
      {"a Content-Length the body does not have",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         // The installer has 18 bytes, far fewer than announced, so the body ends early although
         // the signature would fit it.
         flow.set_replies({{"/static/vdk/installer.bin", {{"content_length", 1000}}}});
       },
       true},
      {"a download that fails",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         // The manifest still answers normally, so the update is offered and the failure belongs
         // to the download.
         flow.set_replies({{"/static/vdk/installer.bin", {{"status", 404}}}});
       },
       true},
      {"a ZIP with a path that climbs out of its folder",
       [&](UpdaterFlow& flow) { flow.publish(zip_of("../../Quorvane-setup.exe", "MZ")); }, true},
      {"a ZIP without installer",
       [&](UpdaterFlow& flow) { flow.publish(zip_of("Quorvane.txt", "MZ")); }, true},
      {"a file of unknown kind", [&](UpdaterFlow& flow) { flow.publish("#!/bin/sh\nrm -rf ~\n"); },
       true},
      {"a system without installers",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         // A system that cannot start installers is not offered the update in the first place.
         flow.config_.starts_installers = false;
       },
       false},
      {"a configured key that is no key",
       [&](UpdaterFlow& flow) {
         flow.publish(installer);
         // The key is first needed to verify the download, so the check still makes its offer.
         flow.config_.public_key = "a2V5";
       },
       true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Called by hand because the cases share one test: it empties the served folder and restores
    // the configuration. The recorders are not reset, so a launch in one case also fails the cases
    // after it.
    SetUp();
    test.arrange(*this);
    const auto [offer, installed] = run_flow();
    // Separates the cases the check must stop from those that only the download can refuse.
    EXPECT_EQ(offer.kind == Reply::Kind::ok && offer.body != "null", test.offered) << offer.body;
    if (installed) {
      EXPECT_EQ(installed->kind, Reply::Kind::error);
    }
    expect_nothing_written_or_started();
  }
}

// The crew server check tells a refused certificate by its kind of error.
TEST_F(UpdaterFlow, HttpClientTellsARefusedCertificateFromOtherFailures) {
  // An earlier test of the suite may have started them already, but this test must also work when
  // it runs alone.
  if (untrusted_server_ == nullptr) start_servers_with_bad_certificates();
  for (const testing::HttpsServer* refused : {untrusted_server_, wrong_host_server_}) {
    EXPECT_THROW(http_->get(refused->url("/"), {}, 1024), UntrustedCertificate);
  }
  // The empty handler at the end is the way to pass: a refused connection has to be a
  // PlatformError but not an UntrustedCertificate. The narrower type is caught first so that it
  // cannot end up there.
  try {
    http_->get("https://127.0.0.1:9/", {}, 1024);
    ADD_FAILURE() << "nothing listens there";
  } catch (const UntrustedCertificate&) {
    ADD_FAILURE() << "no server is no certificate";
  } catch (const PlatformError&) {
  }
  // An HTTP error status is a normal response, not an exception. This also shows that the same
  // client accepts the good certificate.
  EXPECT_EQ(http_->get(server_->url("/nothing-here"), {}, 1024).status, 404);
}

TEST_F(UpdaterFlow, RemovesTheInstallerAndKeepsRunningWhenItCannotBeStarted) {
  publish("MZ installer");
  launcher_.fails = true;
  const auto [offer, installed] = run_flow();
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->kind, Reply::Kind::error);
  EXPECT_EQ(launcher_.launches.size(), 1u);
  // The program may end itself only after the installer has started; otherwise the user would be
  // left with neither.
  EXPECT_TRUE(process_.exit_codes.empty());
  EXPECT_TRUE(staging_folder_.is_empty());
}

// A server that never stops sending, or announces more than the limit, is cut off
// (the manifest at 1 MiB, the installer at its configured limit), and nothing of
// the download is written or started.
TEST_F(UpdaterFlow, RefusesDownloadsAboveTheirLimits) {
  // 2 MiB, above the 1 MiB for manifests, so the two error texts name different limits.
  config_.max_installer_bytes = 2 << 20;
  const std::string too_large_manifest = body_too_large_text(max_manifest_bytes);
  const std::string too_large_installer = body_too_large_text(config_.max_installer_bytes);
  struct Case {
    const char* name;
    const char* path;
    json reply;
    // Refers to one of the two strings above, which outlive the loop.
    const std::string& text;
  };
  // An announced length can be refused from the header, while an endless body has to be counted as
  // it arrives, so both are tried for manifest and installer. 600 GiB does not fit into 32 bits,
  // which also tests the width of the length.
  for (const Case& test : {
           Case{"endless manifest",
                "/static/vdk/latest.json",
                {{"endless", true}},
                too_large_manifest},
           Case{"manifest announced above 1 MiB",
                "/static/vdk/latest.json",
                {{"content_length", (1 << 20) + 1}},
                too_large_manifest},
           Case{"endless installer",
                "/static/vdk/installer.bin",
                {{"endless", true}},
                too_large_installer},
           Case{"installer announced at 600 GiB",
                "/static/vdk/installer.bin",
                {{"content_length", std::uint64_t{600} << 30}},
                too_large_installer},
       }) {
    SCOPED_TRACE(test.name);
    publish("MZ installer");
    set_replies({{test.path, test.reply}});
    const auto [offer, installed] = run_flow();
    // A manifest that is too large already fails the check and leaves installed empty; an
    // installer that is too large fails the download. Either way this is the reply that refused.
    const Reply& refused = installed ? *installed : offer;
    EXPECT_EQ(refused.kind, Reply::Kind::error);
    EXPECT_EQ(refused.body, test.text);
    expect_nothing_written_or_started();
  }
}

// The kernel's count of this process's resident memory, "VmRSS" now or "VmHWM"
// at its peak since reset_peak_resident_memory.
std::uint64_t resident_memory(std::string_view field) {
  std::istringstream status(testing::read_file("/proc/self/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(std::string(field) + ":")) {
      // A line reads like "VmRSS:    12288 kB". Past the name and the colon, stoull skips the
      // blanks and stops at the unit; times 1024 that gives 12582912 bytes.
      return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
  }
  throw std::runtime_error("no " + std::string(field) + " in /proc/self/status");
}

// Writing 5 makes the kernel set the peak back to the present resident size. The temporary stream
// is closed at the end of the statement, so the reset has happened when the function returns.
void reset_peak_resident_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The installer goes to its file piece by piece: a server that sends past the
// limit without announcing a length grows the program by a few pieces at most
// (it grew by the whole limit while downloads were held in memory), and the
// file is removed.
TEST_F(UpdaterFlow, KeepsMemoryFlatWhileADownloadRunsToTheLimit) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so the peak counts "
                  "every piece TLS allocated on the way, not what is held";
#endif
  // The limit is four times the 16 MiB of growth allowed below, so holding the whole download in
  // memory could not pass unnoticed.
  config_.max_installer_bytes = std::uint64_t{64} << 20;
  publish("MZ installer");
  set_replies({{"/static/vdk/installer.bin", {{"endless", true}}}});
  const auto updater = make_updater();
  // The check runs before the peak is reset, so the memory it takes for the manifest and the first
  // connection does not count.
  ASSERT_NE(wait_for([&](ReplyCallback done) { updater->check(std::move(done)); }).body, "null");

  reset_peak_resident_memory();
  const std::uint64_t before = resident_memory("VmRSS");
  const Reply installed =
      wait_for([&](ReplyCallback done) { updater->download_and_install(std::move(done)); });
  EXPECT_EQ(installed.body, body_too_large_text(config_.max_installer_bytes));
  // Compares the peak, not the present size, because memory freed before the reply would otherwise
  // go unseen.
  EXPECT_LT(resident_memory("VmHWM") - before, std::uint64_t{16} << 20);
  expect_nothing_written_or_started();
}

// A platform client that hands over whatever body arrived, whatever its length header says.
class ServingClient final : public HttpClient {
 public:
  void stream(const std::string& url, const HttpHeaders&, std::uint64_t,
              HttpResponseSink& sink) override {
    // at() throws for an address the test did not prepare, so an unexpected request cannot pass as
    // an empty answer.
    const HttpResponse& reply = replies.at(url);
    // Status and headers go to the sink before the body, so it knows the announced length when the
    // bytes come.
    sink.begin(reply);
    sink.append(reply.body);
  }
  std::map<std::string, HttpResponse> replies;
};

TEST_F(UpdaterFlow, RefusesADownloadShorterThanItsContentLength) {
  const std::string installer = "MZ signed installer";
  // Used for its signature; the client below answers from its own map and does not ask the server.
  const auto signature = publish(installer);
  ServingClient client;
  // This manifest has no platforms: url and signature stand at the top level, the other form the
  // updater accepts.
  client.replies["https://crew.test/latest.json"] = {
      {200, {}},
      json({{"version", "0.2.3"}, {"url", "https://crew.test/i.exe"}, {"signature", signature}})
          .dump()};
  // The installer has 19 bytes and the header says 20. The signature is valid, so the missing byte
  // is the sole reason to refuse. The lower-case header name has to be recognised too.
  client.replies["https://crew.test/i.exe"] = {{200, {{"content-length", "20"}}}, installer};
  config_.endpoint = "https://crew.test/latest.json";
  Updater updater(config_, client, launcher_, process_, staging_);
  ASSERT_EQ(wait_for([&](ReplyCallback done) { updater.check(std::move(done)); }).kind,
            Reply::Kind::ok);
  EXPECT_EQ(
      wait_for([&](ReplyCallback done) { updater.download_and_install(std::move(done)); }).kind,
      Reply::Kind::error);
  expect_nothing_written_or_started();

  // The same download with its true length is installed.
  client.replies["https://crew.test/i.exe"].headers = {{"Content-Length", "19"}};
  // No new check is made: the offer survives a failed download, so the page can simply try again.
  EXPECT_EQ(
      wait_for([&](ReplyCallback done) { updater.download_and_install(std::move(done)); }).kind,
      Reply::Kind::ok);
  EXPECT_EQ(launcher_.launches.size(), 1u);
}

TEST_F(UpdaterFlow, InstallsFromTheReferenceCrewServer) {
  const auto& certs = testing::test_certificates();
  TempFolder crew_static;
  // Declared after the folder it serves, so the server is stopped before the folder goes.
  testing::HttpsServer crew(crew_static.path(), certs / "good.pem", certs / "good.key",
                            testing::HttpsServer::Kind::crew_server);
  const auto installer_path = crew_static.path() / "Quorvane-0.2.3-setup.exe";
  testing::write_file(installer_path, "MZ from the crew server");
  testing::write_file(
      crew_static.path() / "latest.json",
      json({{"version", "0.2.3"},
            {"platforms",
             {{"windows-x86_64",
               {{"url", crew.url("/static/vdk/Quorvane-0.2.3-setup.exe", "localhost")},
                {"signature", release_key_->sign(installer_path)}}}}}})
          .dump());
  config_.endpoint = crew.url("/static/vdk/latest.json");

  const auto [offer, installed] = run_flow();
  ASSERT_EQ(offer.kind, Reply::Kind::ok) << offer.body;
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->kind, Reply::Kind::ok) << installed->body;
  ASSERT_EQ(launcher_.launches.size(), 1u);
  EXPECT_EQ(testing::read_file(launcher_.launches[0].program), "MZ from the crew server");
}

TEST_F(UpdaterFlow, InstallsNothingThatWasNotOffered) {
  publish("MZ installer");
  // A valid release is published, so the error can come only from the check that was left out.
  const auto updater = make_updater();
  const Reply installed =
      wait_for([&](ReplyCallback done) { updater->download_and_install(std::move(done)); });
  EXPECT_EQ(installed.kind, Reply::Kind::error);
  expect_nothing_written_or_started();
}

// A TMPDIR naming a folder that is gone must not stop the program at start; it
// fails only the update that needs the folder.
TEST(TemporaryFolderStaging, LooksForTheTemporaryFolderOnlyWhenAnInstallerComes) {
  TempFolder folder;
  const char* earlier = std::getenv("TMPDIR");
  // Copied, because the pointer from getenv may no longer be valid after setenv.
  const std::optional<std::string> saved =
      earlier ? std::optional<std::string>(earlier) : std::nullopt;
  ::setenv("TMPDIR", (folder.path() / "gone").c_str(), 1);
  // Made while TMPDIR names a missing folder: the constructor must not fail, and the error belongs
  // to create_folder.
  TemporaryFolderStaging staging;
  EXPECT_THROW(staging.create_folder("quorvane-update-"), PlatformError);

  ::setenv("TMPDIR", folder.path().c_str(), 1);
  // The same object succeeds once TMPDIR is right, so the folder is looked up at each call and not
  // remembered.
  const auto made = staging.create_folder("quorvane-update-");
  EXPECT_EQ(made.parent_path(), folder.path());
  EXPECT_TRUE(made.filename().string().starts_with("quorvane-update-"));
  testing::write_file(made / "setup.exe", "MZ");
  // Has to remove the folder together with the file inside it.
  staging.discard(made);
  EXPECT_TRUE(folder.is_empty());
  // The environment belongs to the whole test program, so later tests must find it as it was,
  // including a variable that was not set at all.
  if (saved) {
    ::setenv("TMPDIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace quorvane::updater
