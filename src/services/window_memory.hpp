#pragma once
// Window position memory: ".window-state.json" beside the store, read once at
// start, applied when a tracked window is ready, kept up to date from moves,
// and written whole a second after each settled move and at the end.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "services/file_writer.hpp"
#include "services/window_record.hpp"

namespace dorvelle::services {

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
