/*
 * Turns the JSON a view sends into sprite frames and timed steps, and plays those steps on windows
 * by timer. The readers refuse a bad description before it reaches a window. A play is kept under
 * its window's label: `play` puts up the first frame, then `schedule`, `step` and `put_up` hand on
 * to each other until the last picture, a failed show or a missing window ends it. While resting,
 * plays are kept without timers, and leaving rest moves each to the picture due by then.
 */
#include "shell/sprite_timeline.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "content/content_table.hpp"

namespace dorvelle::shell {

using nlohmann::json;
using platform::SpriteFrame;

namespace {

// A restless banana changes about once a second; a view sends a minute or two.
constexpr std::size_t kMostSteps = 512;

// Needs the key present and finite. `contains` comes first because `[]` on a const json must not
// be given a missing key.
bool number(const json& j, const char* key, double& out) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_number()) return false;
  out = j[key].get<double>();
  return std::isfinite(out);
}

}  // namespace

// A sprite frame as a view describes it; nothing when a part is missing or
// not a number of its kind.
std::optional<SpriteFrame> sprite_frame(const json& f) {
  // Hides the function above: here an absent key passes when not needed, and `out` keeps its
  // default. A key that is present with the wrong type fails either way.
  const auto number = [](const json& j, const char* key, double& out, bool needed = true) {
    if (!j.is_object() || !j.contains(key)) return !needed;
    if (!j[key].is_number()) return false;
    out = j[key].get<double>();
    return true;
  };
  // May leave `out` half written on failure, which does no harm as the caller then drops the whole
  // frame.
  const auto four = [](const json& j, const char* key, double(&out)[4], bool needed) {
    if (!j.is_object() || !j.contains(key)) return !needed;
    const json& list = j[key];
    if (!list.is_array() || list.size() != 4) return false;
    for (std::size_t i = 0; i < 4; ++i) {
      if (!list[i].is_number()) return false;
      out[i] = list[i].get<double>();
    }
    return true;
  };
  SpriteFrame s;
  // Must come before the `value` calls, which throw on anything but an object.
  if (!f.is_object()) return std::nullopt;
  const json none = json::object();
  const json& cell = f.value("cell", none);
  const json& offset = f.value("offset", none);
  const json& box = f.value("box", none);
  const json& size = f.value("size", none);
  const json& shadow = f.value("shadow", none);
  const json& enter = f.value("enter", none);
  // Tested first because `value` with a bool default throws when the key holds another type.
  if (f.contains("mirrored") && !f["mirrored"].is_boolean()) return std::nullopt;
  s.mirrored = f.value("mirrored", false);
  const bool ok = number(cell, "x", s.cell.x) && number(cell, "y", s.cell.y) &&
                  number(cell, "width", s.cell.width) && number(cell, "height", s.cell.height) &&
                  number(f, "scale", s.scale) && number(offset, "x", s.offset_x, false) &&
                  number(offset, "y", s.offset_y, false) && number(box, "width", s.box.width) &&
                  number(box, "height", s.box.height) && number(f, "opacity", s.opacity, false) &&
                  number(f, "right", s.right) && number(f, "bottom", s.bottom) &&
                  number(size, "width", s.size.width) && number(size, "height", s.size.height) &&
                  number(shadow, "x", s.shadow_x, false) && number(shadow, "y", s.shadow_y, false) &&
                  number(shadow, "blur", s.shadow_blur, false) &&
                  four(shadow, "rgba", s.shadow_rgba, false) &&
                  number(enter, "from_x", s.enter_from_x, false) &&
                  number(enter, "ms", s.enter_ms, false) &&
                  number(enter, "elapsed_ms", s.enter_elapsed_ms, false) &&
                  four(enter, "ease", s.enter_ease, false);
  if (!ok) return std::nullopt;
  return s;
}

std::optional<std::string> app_sprite_sheet(std::string_view path) {
  auto served = content::lookup(path);
  if (!served || served->content_type != "image/png") return std::nullopt;
  return std::move(served->body);
}

// Null, an argument left out, gives an empty list, which is a valid play of one frame; nullopt
// means the list was refused.
std::optional<std::vector<SpriteStep>> sprite_steps(const json& list) {
  if (list.is_null()) return std::vector<SpriteStep>{};
  if (!list.is_array() || list.size() > kMostSteps) return std::nullopt;
  std::vector<SpriteStep> steps;
  double last = 0;
  for (const json& item : list) {
    SpriteStep s;
    const json none = json::object();
    const json& cell = item.is_object() ? item.value("cell", none) : none;
    const json& offset = item.is_object() ? item.value("offset", none) : none;
    if (!number(item, "after_ms", s.after_ms) || !number(cell, "x", s.cell_x) ||
        !number(cell, "y", s.cell_y))
      return std::nullopt;
    // An offset may be left out, but once given it needs both x and y.
    if (item.contains("offset") && !(number(offset, "x", s.offset_x) && number(offset, "y", s.offset_y)))
      return std::nullopt;
    // Times may repeat but not go back, and `last` starting at 0 also refuses a negative first
    // time: 0, 400, 400 passes, 400, 300 does not. `rest` and `schedule` rely on this order.
    if (s.after_ms < last) return std::nullopt;
    last = s.after_ms;
    steps.push_back(s);
  }
  return steps;
}

// The timers' callbacks hold `this`, so none may be left to fire after it is gone.
SpriteTimelines::~SpriteTimelines() {
  for (const auto& [label, playing] : playing_) platform_.cancel_timer(playing.timer);
}

// Replaces the window's earlier play, even if the new frame then fails to show. While resting it
// reports success without showing anything.
Status SpriteTimelines::play(platform::Window& window, const SpriteFrame& first,
                             std::vector<SpriteStep> steps) {
  stop(window.label());
  if (resting_) {
    // Put up on the way back, as the time is then.
    playing_[window.label()] = playing(first, std::move(steps));
    return {};
  }
  auto shown = window.show_sprite(first);
  if (!shown || steps.empty()) return shown;
  playing_[window.label()] = playing(first, std::move(steps));
  schedule(window.label());
  return shown;
}

// Two clocks are read: `schedule` times steps by the steady one, `rest` catches up by `clock_`,
// since a steady clock may stand still while the machine sleeps.
SpriteTimelines::Playing SpriteTimelines::playing(const SpriteFrame& first,
                                                  std::vector<SpriteStep> steps) const {
  return {first, std::move(steps), 0, std::chrono::steady_clock::now(), clock_(), 0};
}

void SpriteTimelines::stop(const std::string& label) {
  const auto it = playing_.find(label);
  if (it == playing_.end()) return;
  platform_.cancel_timer(it->second.timer);
  playing_.erase(it);
}

void SpriteTimelines::rest(bool resting) {
  if (resting == resting_) return;
  resting_ = resting;
  if (resting) {
    for (auto& [label, p] : playing_) {
      platform_.cancel_timer(p.timer);
      p.timer = 0;
    }
    return;
  }
  // Labels are copied out first because `put_up` may erase the entry, which would break a loop
  // over the map itself.
  std::vector<std::string> labels;
  for (const auto& [label, p] : playing_) labels.push_back(label);
  for (const std::string& label : labels) {
    Playing& p = playing_.at(label);
    // Counted from the start of the play, not of the rest; zero if the wall clock was set back.
    const auto away = std::max(std::chrono::system_clock::duration::zero(), clock_() - p.wall_start);
    const double elapsed = std::chrono::duration<double, std::milli>(away).count();
    // Moves the steady start to agree with the wall clock, so that `schedule` goes on from the
    // same elapsed time.
    p.start = std::chrono::steady_clock::now() -
              std::chrono::duration_cast<std::chrono::steady_clock::duration>(away);
    // The last step due by now, or the first frame itself.
    std::size_t due = 0;
    while (due < p.steps.size() && p.steps[due].after_ms <= elapsed) ++due;
    // With steps at 500, 1000 and 1500 ms and 1200 gone, `due` is 2: the step at 1000 is shown and
    // the one at 1500 comes next, 300 ms later.
    p.next = due;
    put_up(label, due == 0 ? p.first : picture(p, due - 1));
  }
}

// Each step waits from the one before, less however late that one came (a
// busy loop), so the pictures keep to the view's times over a long play.
void SpriteTimelines::schedule(const std::string& label) {
  Playing& p = playing_.at(label);
  const double previous = p.next == 0 ? 0 : p.steps[p.next - 1].after_ms;
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - p.start).count();
  // With steps at 1000 and 2000 ms, a first one shown at 1030 leaves 970 to wait; one shown early,
  // at 990, leaves 1000.
  const double wait = p.steps[p.next].after_ms - std::max(previous, elapsed);
  p.timer = platform_.start_timer(
      std::chrono::milliseconds(static_cast<long>(std::ceil(std::max(0.0, wait)))),
      [this, label] { step(label); });
}

// Size, scale, shadow and the rest come from the first frame; a step without an offset gets its
// own default, not the first frame's.
SpriteFrame SpriteTimelines::picture(const Playing& p, std::size_t index) {
  const SpriteStep& s = p.steps[index];
  SpriteFrame frame = p.first;
  frame.cell.x = s.cell_x;
  frame.cell.y = s.cell_y;
  frame.offset_x = s.offset_x;
  frame.offset_y = s.offset_y;
  // An entrance still under way goes on where it has got to.
  frame.enter_elapsed_ms += s.after_ms;
  return frame;
}

void SpriteTimelines::step(const std::string& label) {
  const auto it = playing_.find(label);
  if (it == playing_.end()) return;
  // `next` moves on before `put_up`, which compares it with the number of steps to see whether
  // this was the last.
  const SpriteFrame frame = picture(it->second, it->second.next++);
  put_up(label, frame);
}

// Needs an entry for the label. Ending a play forgets it but leaves its last picture up; otherwise
// a step remains, as `schedule` requires.
void SpriteTimelines::put_up(const std::string& label, const SpriteFrame& frame) {
  platform::Window* window = platform_.window(label);
  if (!window || !window->show_sprite(frame) ||
      playing_.at(label).next == playing_.at(label).steps.size()) {
    playing_.erase(label);
    return;
  }
  schedule(label);
}

}  // namespace dorvelle::shell
