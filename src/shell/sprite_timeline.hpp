#pragma once
// Plays a sprite's next pictures on its window without its view. A banana
// at rest changes its picture every few seconds; waking the view's script
// and crossing the bridge for each change costs many times the change.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.hpp"

namespace dorvelle::shell {

// A later picture of the same sprite: its cell and offset, so long after the first.
struct SpriteStep {
  double after_ms = 0;
  double cell_x = 0;
  double cell_y = 0;
  double offset_x = 0;
  double offset_y = 0;
};

// A sprite frame as a view describes it; nothing when a part is missing or
// not a number of its kind.
std::optional<platform::SpriteFrame> sprite_frame(const nlohmann::json& frame);

// The PNG bytes of a sprite sheet the app carries at `path`; nothing for
// any path that is none of its pictures (never its start page instead).
std::optional<std::string> app_sprite_sheet(std::string_view path);

// The steps as a view sends them, in time order; nothing when any is not a
// step or there are more than a sprite has in a few minutes.
std::optional<std::vector<SpriteStep>> sprite_steps(const nlohmann::json& list);

class SpriteTimelines {
 public:
  // The wall clock, as the views' schedules read it; a test's may be its own.
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  explicit SpriteTimelines(platform::Platform& platform, Clock clock = std::chrono::system_clock::now)
      : platform_(platform), clock_(std::move(clock)) {}
  ~SpriteTimelines();
  SpriteTimelines(const SpriteTimelines&) = delete;
  SpriteTimelines& operator=(const SpriteTimelines&) = delete;

  // Shows `first` at once, then each step at its time, in place of whatever
  // played on the window before. A step the window refuses ends the play.
  Status play(platform::Window& window, const platform::SpriteFrame& first, std::vector<SpriteStep> steps);
  void stop(const std::string& label);

  // While the person is away nothing is put up and no timer runs; a play
  // handed over meanwhile waits. Back, each window shows the picture its
  // play has for the time it is then, and goes on from there.
  void rest(bool resting);
  bool resting() const { return resting_; }

 private:
  struct Playing {
    platform::SpriteFrame first;
    std::vector<SpriteStep> steps;
    std::size_t next = 0;  // the step to put up next
    // Steps wait by the steady clock, which no change of the time moves;
    // the way back reads the wall clock, which a suspend does not stop.
    std::chrono::steady_clock::time_point start;
    std::chrono::system_clock::time_point wall_start;
    platform::TimerId timer = 0;
  };
  Playing playing(const platform::SpriteFrame& first, std::vector<SpriteStep> steps) const;
  void schedule(const std::string& label);
  void step(const std::string& label);
  // Shows `frame`, then waits for the next step, or ends the play.
  void put_up(const std::string& label, const platform::SpriteFrame& frame);
  // The frame of `first` with step `index`'s picture.
  static platform::SpriteFrame picture(const Playing& p, std::size_t index);

  platform::Platform& platform_;
  Clock clock_;
  bool resting_ = false;
  std::map<std::string, Playing> playing_;  // by window label
};

}  // namespace dorvelle::shell
