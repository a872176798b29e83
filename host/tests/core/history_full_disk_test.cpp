// A full disk, for real: the history on a small tmpfs that is then filled.
// Mounting needs root (CAP_SYS_ADMIN); without it the test is skipped.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/history_store.h"
#include "settings_fakes.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Holds the mount for as long as the object lives. In the test it is declared after the scratch
// folder and before the store, so the store closes first, then the disk is detached, and the
// folder is removed last.
class SmallDisk {
 public:
  explicit SmallDisk(fs::path where) : where_(std::move(where)) {
    fs::create_directories(where_);
    mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the folder tree at once even if something still has a file
    // open there; a plain unmount would fail as busy.
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Writes a filler file until the disk refuses.
  void fill() {
    std::ofstream filler(where_ / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    // Flushing after each block makes the refusal show in the stream's state right away; otherwise
    // data could wait in the buffer and the loop run on.
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  // The room comes back because fill() has closed its stream by then; an open file would keep its
  // blocks after removal.
  void free_room() { fs::remove(where_ / "filler"); }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST(HistoryFullDisk, PausesToldOnceAndKeepsAgainOnceThereIsRoom) {
  ScratchFolder scratch;
  SmallDisk disk(scratch.path() / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  auto now = std::chrono::steady_clock::time_point{};
  // The clock is the local variable now, so the 60 seconds before a retry pass without waiting.
  HistoryStore history((scratch.path() / "disk" / "history.sqlite3").string(), {.retry_after = 60s},
                       [&now] { return now; });
  const HistoryLog log{"00aa", "/games/LIVE/Game.log", "LIVE"};
  // Each event carries 1000 bytes of detail, so a batch takes at least 200 kB and the first fits
  // on the 1 MiB disk.
  const auto batch = [](int from) {
    std::vector<HistoryEvent> events;
    for (int i = from; i < from + 200; ++i) {
      events.push_back({"00aa:" + std::to_string(i) + ":loot", static_cast<std::uint64_t>(i),
                        "loot", 1000 + i, "Kestrel", "Area18", std::string(1000, 'd')});
    }
    return events;
  };
  ASSERT_EQ(history.keep(log, batch(0)).kept, 200);

  disk.fill();
  const KeepResult full = history.keep(log, batch(200));
  // A batch that fails is not kept in part.
  EXPECT_EQ(full.kept, 0);
  ASSERT_TRUE(full.notice);
  EXPECT_NE(full.notice->find("voll"), std::string::npos) << *full.notice;
  EXPECT_EQ(history.status().state, HistoryState::paused);
  now += 10s;
  const KeepResult still = history.keep(log, batch(400));
  EXPECT_EQ(still.kept, 0);
  EXPECT_FALSE(still.notice);  // told once

  disk.free_room();
  now += 10s;
  // 20 seconds after the pause there is room again, but the 60 seconds are not over.
  EXPECT_EQ(history.keep(log, batch(400)).kept, 0);  // not tried again yet
  now += 60s;
  // The same batch that failed, now 80 seconds after the pause. All 200 count as new, and with the
  // first 200 that makes 400; the refused batch(400) was never stored.
  const KeepResult again = history.keep(log, batch(200));
  EXPECT_EQ(again.kept, 200);
  EXPECT_FALSE(again.notice);
  const HistoryStatus status = history.status();
  EXPECT_EQ(status.state, HistoryState::ok);
  EXPECT_FALSE(status.notice);
  EXPECT_EQ(status.events, 400);
  EXPECT_EQ(history.sessions(10, std::nullopt).at(0).total, 400);
}

}  // namespace
}  // namespace quorvane
