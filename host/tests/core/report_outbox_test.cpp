#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/report_outbox.h"
#include "platform/platform.h"
#include "platform/platform_error.h"
#include "scripted_file_system.h"
#include "settings_fakes.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t day_ms = 24LL * 60 * 60 * 1000;

OutgoingReport report(int n) {
  return {"rid-" + std::to_string(n), "/api/oplog/veldmark",
          R"({"player":"Ostrel","type":"death","loc":null,"detail":"n)" + std::to_string(n) +
              R"(","ts":1,"rid":"rid-)" + std::to_string(n) + R"("})"};
}

std::vector<OutgoingReport> reports(int from, int to) {
  std::vector<OutgoingReport> list;
  for (int n = from; n < to; ++n) list.push_back(report(n));
  return list;
}

class ReportOutboxTest : public ::testing::Test {
 protected:
  ScratchFolder scratch;
  std::unique_ptr<FileSystem> files = make_file_system();
  fs::path file = scratch.path() / "outbox.jsonl";
  std::int64_t now = 1'700'000'000'000;

  // A fresh outbox over the same file: what the next start of the program finds.
  std::unique_ptr<ReportOutbox> open() {
    return std::make_unique<ReportOutbox>(*files, file.string(), [this] { return now; });
  }
};

TEST_F(ReportOutboxTest, ReportsSurviveARestartInOrderAndDeliveredOnesStayGone) {
  auto outbox = open();
  outbox->add(reports(0, 3), std::nullopt);
  outbox->add(reports(3, 5), std::nullopt);
  outbox->remove({"rid-1", "rid-3", "rid-unknown"});

  auto reopened = open();
  EXPECT_EQ(reopened->pending(), 3u);
  EXPECT_EQ(reopened->oldest(10), (std::vector<OutgoingReport>{report(0), report(2), report(4)}));
  EXPECT_EQ(reopened->oldest(1), (std::vector<OutgoingReport>{report(0)}));
}

TEST_F(ReportOutboxTest, ReportIdAlreadyWaitingIsKeptOnce) {
  auto outbox = open();
  outbox->add({report(0), report(0)}, std::nullopt);
  outbox->add({report(0)}, std::nullopt);
  EXPECT_EQ(open()->pending(), 1u);
}

// A crash can cut the journal anywhere in its last line: every cut keeps all the
// whole lines before it, and the next write does not glue onto the torn tail.
TEST_F(ReportOutboxTest, TornLastLineAtEveryCut_LoadsWhatIsWholeAndWritesOnCleanly) {
  open()->add(reports(0, 2), std::nullopt);
  const std::string two = *file_bytes(file);
  open()->add({report(2)}, std::nullopt);
  const std::string three = *file_bytes(file);
  ASSERT_GT(three.size(), two.size());

  for (std::size_t cut = two.size(); cut < three.size(); ++cut) {
    SCOPED_TRACE("cut at byte " + std::to_string(cut));
    put_file(file, three.substr(0, cut));
    auto outbox = open();
    EXPECT_EQ(outbox->oldest(10), reports(0, 2));
    outbox->add({report(7)}, std::nullopt);
    EXPECT_EQ(open()->oldest(10), (std::vector<OutgoingReport>{report(0), report(1), report(7)}));
  }
}

// A line that is no whole record is skipped, and so is one whose number is no
// integer its field can hold: read straight, 1.7e22 as a time is undefined.
TEST_F(ReportOutboxTest, LinesThatAreNoRecordAreSkippedNotTheRest) {
  open()->add(reports(0, 1), std::nullopt);
  const std::string first = *file_bytes(file);
  put_file(file, first +
                     "{\"rid\":\"x\"}\n\xff\xfe not json\n[1,2]\n"
                     R"({"rid":"huge","path":"/api/oplog/veldmark","body":"{}","made":1.7e22})"
                     "\n"
                     R"({"rid":"half","path":"/api/oplog/veldmark","body":"{}","made":1.5})"
                     "\n"
                     R"({"log":"negative","offset":-1})"
                     "\n"
                     R"({"log":"past","offset":18446744073709551616})"
                     "\n"
                     R"({"log":"fraction","offset":2.5})"
                     "\n");
  auto outbox = open();
  outbox->add({report(1)}, std::nullopt);
  auto reopened = open();
  EXPECT_EQ(reopened->oldest(10), reports(0, 2));
  for (const char* log : {"negative", "past", "fraction"}) {
    EXPECT_EQ(reopened->reported_up_to(log), 0u) << log;
  }
}

TEST_F(ReportOutboxTest, MoreThanTheCap_OldestDroppedAndCountToldOnce) {
  auto outbox = open();
  outbox->add(reports(0, 6000), std::nullopt);
  outbox->add(reports(6000, 10'050), std::nullopt);
  EXPECT_EQ(outbox->pending(), ReportOutbox::max_reports);
  EXPECT_EQ(outbox->oldest(1), (std::vector<OutgoingReport>{report(50)}));
  EXPECT_EQ(outbox->take_dropped(), 50u);
  EXPECT_EQ(outbox->take_dropped(), 0u);

  auto reopened = open();
  EXPECT_EQ(reopened->pending(), ReportOutbox::max_reports);
  EXPECT_EQ(reopened->oldest(1), (std::vector<OutgoingReport>{report(50)}));
}

TEST_F(ReportOutboxTest, ReportsOlderThanFourteenDaysAreDroppedAtLoadAndAtAdd) {
  open()->add(reports(0, 2), std::nullopt);
  now += 10 * day_ms;
  open()->add(reports(2, 3), std::nullopt);

  now += 4 * day_ms + 1;
  auto outbox = open();
  EXPECT_EQ(outbox->oldest(10), reports(2, 3));
  EXPECT_EQ(outbox->take_dropped(), 2u);

  now += 10 * day_ms;
  outbox->add(reports(3, 4), std::nullopt);
  EXPECT_EQ(outbox->oldest(10), reports(3, 4));
  EXPECT_EQ(outbox->take_dropped(), 1u);
}

TEST_F(ReportOutboxTest, ReportedLogPositionIsKeptPerLogAndSurvivesRestarts) {
  auto outbox = open();
  EXPECT_EQ(outbox->reported_up_to("log-a"), 0u);
  outbox->add(reports(0, 1), LogPosition{"log-a", 120});
  outbox->add({}, LogPosition{"log-a", 480});
  EXPECT_EQ(outbox->reported_up_to("log-a"), 480u);

  auto reopened = open();
  EXPECT_EQ(reopened->reported_up_to("log-a"), 480u);
  EXPECT_EQ(reopened->reported_up_to("log-b"), 0u);
  // Another log (another channel's) keeps its own position beside the first,
  // which the watcher may go back to.
  reopened->add({}, LogPosition{"log-b", 60});
  EXPECT_EQ(open()->reported_up_to("log-b"), 60u);
  EXPECT_EQ(open()->reported_up_to("log-a"), 480u);
}

// A position kept under a log's earlier name moves to its new one for good:
// after a restart only the new name has it, and a second take-over finds none.
TEST_F(ReportOutboxTest, PositionTakenOverUnderANewNameStaysThereAfterARestart) {
  auto outbox = open();
  outbox->add(reports(0, 1), LogPosition{"first-line", 300});
  outbox->add({}, LogPosition{"other", 40});
  EXPECT_EQ(outbox->take_over("first-line", "first-line+file"), 300u);
  EXPECT_EQ(outbox->take_over("first-line", "another-file"), 0u);
  EXPECT_EQ(outbox->take_over("never-reported", "another-file"), 0u);

  auto reopened = open();
  EXPECT_EQ(reopened->reported_up_to("first-line+file"), 300u);
  EXPECT_EQ(reopened->reported_up_to("first-line"), 0u);
  EXPECT_EQ(reopened->reported_up_to("another-file"), 0u);
  EXPECT_EQ(reopened->reported_up_to("other"), 40u);
  EXPECT_EQ(reopened->pending(), 1u);
}

// The few logs reported last keep their positions, also through the file's
// rewrite; the one reported longest ago goes first.
TEST_F(ReportOutboxTest, PositionsOfTheLogsReportedLastAreKept) {
  auto outbox = open();
  for (std::size_t log = 0; log <= ReportOutbox::max_reported_logs; ++log) {
    outbox->add({}, LogPosition{"log-" + std::to_string(log), 100 + log});
  }
  outbox->add({}, LogPosition{"log-1", 500});  // reported again: the newest now
  outbox->add({}, LogPosition{"log-extra", 7});
  // A torn tail makes the next open replace the file by what it holds.
  put_file(file, *file_bytes(file) + R"({"log":"torn)");
  for (const auto& reader : {open(), open()}) {
    EXPECT_EQ(reader->reported_up_to("log-0"), 0u);
    EXPECT_EQ(reader->reported_up_to("log-2"), 0u);
    EXPECT_EQ(reader->reported_up_to("log-1"), 500u);
    EXPECT_EQ(reader->reported_up_to("log-3"), 103u);
    EXPECT_EQ(reader->reported_up_to("log-extra"), 7u);
  }
}

// Each delivered report leaves a line behind; the file is replaced by the live
// content before those lines outgrow it.
TEST_F(ReportOutboxTest, DeliveredReportsDoNotGrowTheFileWithoutBound) {
  auto outbox = open();
  for (int round = 0; round < 40; ++round) {
    const std::vector<OutgoingReport> batch = reports(round * 100, round * 100 + 100);
    outbox->add(batch, LogPosition{"log", static_cast<std::uint64_t>(round)});
    std::vector<std::string> rids;
    for (const OutgoingReport& r : batch) rids.push_back(r.rid);
    outbox->remove(rids);
  }
  outbox->add({report(9999)}, std::nullopt);
  const std::string text = *file_bytes(file);
  EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 1500);
  auto reopened = open();
  EXPECT_EQ(reopened->oldest(10), (std::vector<OutgoingReport>{report(9999)}));
  EXPECT_EQ(reopened->reported_up_to("log"), 39u);
}

// The outbox file in memory, counting the bytes written to it.
class CountingFileSystem : public testing::ScriptedFileSystem {
 public:
  std::size_t bytes_written = 0;

  void replace_file(const std::string& path, std::string_view bytes) override {
    bytes_written += bytes.size();
    ScriptedFileSystem::replace_file(path, bytes);
  }
  void append_file(const std::string& path, std::string_view bytes) override {
    bytes_written += bytes.size();
    ScriptedFileSystem::append_file(path, bytes);
  }
};

// 20,000 reports made during an outage, in the page's batches, then delivered
// one at a time as the page does: the cap keeps the newest 10,000 and tells
// each drop once, they go out in order, and keeping the file compact costs a
// few times its size in all, not a rewrite of it per report.
TEST(ReportOutboxFloodTest, CapHoldsAndTheDrainWritesAFewTimesTheFileNotOncePerReport) {
  CountingFileSystem files;
  ReportOutbox outbox(files, "outbox.jsonl", [] { return std::int64_t{1'700'000'000'000}; });
  std::size_t dropped = 0;
  for (int from = 0; from < 20'000; from += 1000) {
    outbox.add(reports(from, from + 1000), LogPosition{"log", static_cast<std::uint64_t>(from)});
    dropped += outbox.take_dropped();
  }
  EXPECT_EQ(dropped, 10'000u);
  ASSERT_EQ(outbox.pending(), ReportOutbox::max_reports);
  // The file holding just the waiting reports: 10,000 lines like this one.
  const std::size_t line_start = files.content.rfind('\n', files.content.find("rid-15000")) + 1;
  const std::size_t compact_size = 10'000 * (files.content.find('\n', line_start) + 1 - line_start);

  files.bytes_written = 0;
  for (int next = 10'000; next < 20'000;) {
    const std::vector<OutgoingReport> batch = outbox.oldest(20);
    ASSERT_FALSE(batch.empty());
    for (const OutgoingReport& sent : batch) {
      ASSERT_EQ(sent, report(next++));
      outbox.remove({sent.rid});
    }
  }
  EXPECT_EQ(outbox.pending(), 0u);
  EXPECT_EQ(outbox.take_dropped(), 0u);
  EXPECT_LT(files.bytes_written, 4 * compact_size) << "compact: " << compact_size;
  EXPECT_EQ(ReportOutbox(files, "outbox.jsonl").reported_up_to("log"), 19'000u);
}

TEST_F(ReportOutboxTest, NoFileAndNoFolder_ReportsAreHeldForTheRun) {
  ReportOutbox outbox(*files, (scratch.path() / "missing" / "outbox.jsonl").string());
  outbox.add(reports(0, 2), std::nullopt);
  EXPECT_EQ(outbox.oldest(10), reports(0, 2));
}

TEST_F(ReportOutboxTest, FileStartsWithItsFormatAndAnOlderFileWithoutItIsReadAndRewritten) {
  open()->add(reports(0, 1), LogPosition{"log", 7});
  const std::string written = *file_bytes(file);
  EXPECT_EQ(written.substr(0, written.find('\n') + 1),
            "{\"format\":\"quorvane-outbox\",\"version\":1}\n");

  // What a version without the format line wrote.
  put_file(file, written.substr(written.find('\n') + 1));
  auto outbox = open();
  EXPECT_EQ(outbox->oldest(10), reports(0, 1));
  EXPECT_EQ(*file_bytes(file), written);
  EXPECT_EQ(outbox->reported_up_to("log"), 7u);
}

// The real file system, with writes failing while `full` is set, as on a full
// disk: the append and the atomic replacement both.
class FillingFileSystem : public FileSystem {
 public:
  bool full = false;
  std::unique_ptr<FileSystem> disk = make_file_system();

  bool is_file(const std::string& path) override { return disk->is_file(path); }
  bool is_directory(const std::string& path) override { return disk->is_directory(path); }
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override {
    return disk->list_directory(path);
  }
  std::optional<std::string> read_file(const std::string& path) override {
    return disk->read_file(path);
  }
  std::unique_ptr<OpenFile> open_for_tail(const std::string& path) override {
    return disk->open_for_tail(path);
  }
  std::optional<std::int64_t> last_written_ms(const std::string& path) override {
    return disk->last_written_ms(path);
  }
  std::optional<std::string> resolved_path(const std::string& path) override {
    return disk->resolved_path(path);
  }
  std::string join_path(std::string_view folder, std::string_view name) override {
    return disk->join_path(folder, name);
  }
  void create_directories(const std::string& path) override { disk->create_directories(path); }
  void replace_file(const std::string& path, std::string_view bytes) override {
    if (full)
      throw PlatformError(path + " konnte nicht geschrieben werden: No space left on device");
    disk->replace_file(path, bytes);
  }
  void append_file(const std::string& path, std::string_view bytes) override {
    if (full)
      throw PlatformError("An " + path +
                          " konnte nicht angehaengt werden: No space left on device");
    disk->append_file(path, bytes);
  }
  void rename_file(const std::string& from, const std::string& to) override {
    disk->rename_file(from, to);
  }
};

// The disk fills before the first write of a run (a new file: the replacement)
// or after it (appends): either way the failure is told, every later call
// tries again, and once there is room the file holds exactly what waits.
TEST_F(ReportOutboxTest, FullDisk_FailureToldUntilAWriteSucceedsThenTheFileHoldsWhatWaits) {
  struct Case {
    const char* name;
    bool written_before;
    std::string error_starts;
  };
  for (const Case& c : {Case{"first write", false, file.string()}, Case{"append", true, "An "}}) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    FillingFileSystem disk;
    ReportOutbox outbox(disk, file.string(), [this] { return now; });
    if (c.written_before) outbox.add(reports(0, 1), std::nullopt);
    EXPECT_EQ(outbox.save_error(), std::nullopt);

    disk.full = true;
    outbox.add(reports(1, 3), LogPosition{"log", 40});
    const std::optional<std::string> error = outbox.save_error();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->rfind(c.error_starts, 0), 0u) << *error;
    EXPECT_NE(error->find("No space left on device"), std::string::npos);
    outbox.remove({"rid-1"});
    EXPECT_EQ(outbox.oldest(1).size(), 1u);
    EXPECT_TRUE(outbox.save_error());
    EXPECT_EQ(outbox.pending(), c.written_before ? 2u : 1u);

    disk.full = false;
    outbox.oldest(0);  // the page asks again while the notice is shown
    EXPECT_EQ(outbox.save_error(), std::nullopt);
    const std::vector<OutgoingReport> waiting =
        c.written_before ? std::vector{report(0), report(2)} : std::vector{report(2)};
    auto reopened = open();
    EXPECT_EQ(reopened->oldest(10), waiting);
    EXPECT_EQ(reopened->reported_up_to("log"), 40u);
    // And appends go on from there.
    outbox.add({report(5)}, std::nullopt);
    EXPECT_EQ(open()->pending(), waiting.size() + 1);
  }
}

// The reader never reads more than a full outbox writes: a file that never
// ends (as a link to a device would be) is cut there.
class EndlessFileSystem : public testing::ScriptedFileSystem {
 public:
  std::uint64_t bytes_read = 0;

  std::unique_ptr<OpenFile> open_for_tail(const std::string&) override {
    return std::make_unique<Endless>(*this);
  }

 private:
  class Endless : public OpenFile {
   public:
    explicit Endless(EndlessFileSystem& files) : files_(files) {}
    std::optional<std::uint64_t> size() override { return std::nullopt; }
    bool seek(std::uint64_t) override { return true; }
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
      std::memset(buffer, 'x', capacity);
      files_.bytes_read += capacity;
      return capacity;
    }
    std::optional<std::uint64_t> file_id() override { return 1; }

   private:
    EndlessFileSystem& files_;
  };
};

TEST(ReportOutboxBoundsTest, AFileThatNeverEndsIsReadOnlyAsFarAsTheOutboxCanHold) {
  EndlessFileSystem files;
  ReportOutbox outbox(files, "outbox.jsonl");
  EXPECT_EQ(outbox.pending(), 0u);
  EXPECT_LE(files.bytes_read, ReportOutbox::max_file_bytes);
  // Rewritten: the format line alone.
  EXPECT_EQ(files.content, "{\"format\":\"quorvane-outbox\",\"version\":1}\n");
}

TEST(ReportOutboxBoundsTest, ReportsPastTheByteBoundDropTheOldest) {
  testing::ScriptedFileSystem files;
  ReportOutbox outbox(files, "outbox.jsonl", [] { return std::int64_t{1'700'000'000'000}; });
  const std::size_t body_bytes = std::size_t{1} << 20;
  const int fit = static_cast<int>(ReportOutbox::max_kept_bytes / (body_bytes + 100));
  for (int n = 0; n < fit + 3; ++n) {
    outbox.add({{"rid-" + std::to_string(n), "/api/loot/veldmark", std::string(body_bytes, 'x')}},
               std::nullopt);
  }
  EXPECT_EQ(outbox.pending(), static_cast<std::size_t>(fit));
  EXPECT_EQ(outbox.take_dropped(), 3u);
  EXPECT_EQ(outbox.oldest(1).at(0).rid, "rid-3");
  EXPECT_LE(files.content.size(), ReportOutbox::max_file_bytes);
}

#ifndef _WIN32
// Neither blocks the start nor feeds it for ever; the first write puts the
// journal in its place.
TEST_F(ReportOutboxTest, AFifoOrALinkToADeviceIsNotReadAndReplacedByTheFirstWrite) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    fs::remove(file);
    make();
    auto outbox = open();
    EXPECT_EQ(outbox->pending(), 0u);
    EXPECT_EQ(outbox->reported_up_to("log"), 0u);
    outbox->add(reports(0, 2), std::nullopt);
    EXPECT_EQ(outbox->save_error(), std::nullopt);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(open()->oldest(10), reports(0, 2));
  }
}
#endif

}  // namespace
}  // namespace quorvane
