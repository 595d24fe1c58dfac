#pragma once
// Window position memory: ".window-state.json" beside the store, read once at
// start, applied when a tracked window is ready, kept up to date from moves,
// and written whole a second after each settled move and at the end.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace dorvelle::services {

struct WindowRecord {
  // The outer size at the last record. The desk view resizes its window
  // around the bottom-right corner, so the size is what lets a restart put
  // that corner back where it was.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  // The monitor the window stood on, by its connector name ("" unknown),
  // and the window's outer top-left from that monitor's top-left: the place
  // holds while the monitors are laid out anew, and a monitor pulled out
  // and put back gets the window back.
  std::string monitor;
  std::int32_t monitor_x = 0;
  std::int32_t monitor_y = 0;

  bool operator==(const WindowRecord&) const = default;
  // All members at their defaults: the same as no record.
  bool is_default() const { return *this == WindowRecord{}; }
};

using WindowRecords = std::map<std::string, WindowRecord, std::less<>>;

// Empty unless the text is an object whose every member is a window record.
WindowRecords parse_window_state(std::string_view text);
std::string format_window_state(const WindowRecords& records);

// Where a window of `current` outer size goes to restore `record`, or none
// when no corner of the record's rectangle lies on any monitor.
std::optional<platform::Position> restore_position(const WindowRecord& record,
                                                   const std::vector<platform::Monitor>& monitors,
                                                   std::optional<platform::Size> current);

// Where a window of `size` at `at` on the work area `from` goes on the work
// area `to`: the same distance from the same (nearest) corner, kept inside.
platform::Position same_corner(platform::Position at, platform::Size size, const platform::Rect& from,
                               const platform::Rect& to);

// One private file written whole off the loop's thread, so a slow disk never
// holds up the windows; of the texts waiting, only the latest is written.
class BackgroundFileWriter {
 public:
  explicit BackgroundFileWriter(std::filesystem::path file);
  // A text still waiting is dropped: the end of the run writes with write_now.
  ~BackgroundFileWriter();
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

  void write_later(std::string text);
  // Replaces what waits, lets a write under way finish, then writes `text`
  // on the calling thread.
  Status write_now(const std::string& text);
  void wait_until_idle();

 private:
  Status put(const std::string& text) const;
  void run();

  const std::filesystem::path file_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<std::string> waiting_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

class WindowPositionMemory final : public platform::WindowObserver {
 public:
  // A drag or an anchored resize reports many moves; the file is written
  // once they have stopped for this long.
  static constexpr std::chrono::milliseconds kSettleDelay{1000};

  // Reads `file` now, before any window exists; windows labelled in
  // `untracked` are never remembered.
  WindowPositionMemory(platform::Platform& platform, std::filesystem::path file,
                       std::set<std::string, std::less<>> untracked);
  ~WindowPositionMemory() override;
  WindowPositionMemory(const WindowPositionMemory&) = delete;
  WindowPositionMemory& operator=(const WindowPositionMemory&) = delete;

  void window_ready(platform::Window& window) override;
  void window_moved(platform::Window& window, platform::Position to) override;
  void window_close_requested(platform::Window& window) override;
  // A window whose monitor went away moves to the same corner of one that
  // remains, its record kept as it was; when the monitor comes back, so
  // does the window.
  void monitors_changed() override;

  // The orderly exit: every tracked window read once more, the whole memory
  // written in one piece. The caller ignores the outcome.
  Status write();
  // The display is gone: the records as they stand, no window asked.
  Status write_recorded();
  // For tests: until a write after a settled move has finished.
  void wait_for_writes() { writer_.wait_until_idle(); }

  std::optional<WindowRecord> record(std::string_view label) const;
  const std::filesystem::path& path() const { return file_; }

 private:
  bool tracked(const platform::Window& window) const;
  void refresh(platform::Window& window);
  void refresh_all();
  void write_when_settled();
  void cancel_settle();
  void note_monitor(platform::Window& window, WindowRecord& r);
  void move_unrecorded(platform::Window& window, platform::Position to);

  platform::Platform& platform_;
  const std::filesystem::path file_;
  const std::set<std::string, std::less<>> untracked_;
  WindowRecords records_;
  // Where a window was put back at start, until the platform reports it
  // there: that report, however late it comes, is not a move.
  std::map<std::string, platform::Position, std::less<>> restored_;
  // Windows moved off a monitor that went away, and the monitors as last
  // seen (the gone one's work area says which corner the window was near).
  std::set<std::string, std::less<>> displaced_;
  std::map<std::string, platform::Monitor, std::less<>> seen_monitors_;
  // A compositor moves windows off a monitor it takes away and may say so
  // before the monitor list does: the record from before a move onto
  // another monitor, for a moment.
  static constexpr std::chrono::milliseconds kMonitorLeftFor{3000};
  struct LeftMonitor {
    WindowRecord record;
    platform::TimerId timer = 0;
  };
  std::map<std::string, LeftMonitor, std::less<>> left_monitor_;
  void remember_left(const std::string& label, const WindowRecord& before);
  void name_monitor(WindowRecord& r) const;
  void see_monitors(const std::vector<platform::Monitor>& monitors);
  std::optional<platform::TimerId> settle_;
  std::string settled_;  // what the last settled write carried: the same is not written again
  BackgroundFileWriter writer_;
};

}  // namespace dorvelle::services
