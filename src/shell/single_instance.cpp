#include "shell/single_instance.hpp"

#include <algorithm>
#include <string_view>
#include <thread>
#include <utility>

#include "services/paths.hpp"

namespace dorvelle::shell {

namespace {

using services::DataDirectoryLock;
using Claim = platform::ApplicationClaim::Outcome;

// The first start's note in the lock file: how a later start can reach it.
constexpr std::string_view kStarting = "starting";  // not yet on the bus, or not yet known
constexpr std::string_view kOnBus = "bus ";         // followed by the bus's identity
constexpr std::string_view kOnSocket = "socket";    // at the request socket: not on the bus
constexpr std::string_view kNoBus = "no-bus";       // not reachable: it has no bus, nor a socket
constexpr std::string_view kIdTaken = "id-taken";   // not reachable: another owns the id, no socket
// How long a later start waits for the first's answer on the socket.
constexpr std::chrono::seconds kSocketPatience{10};

constexpr int kCannotReach = 1;

Start ends(int code, std::string message = {}) {
  Start start;
  start.exit_code = code;
  start.message = std::move(message);
  return start;
}

Start cannot_reach(const DataDirectoryLock::Attempt& held, const std::filesystem::path& directory,
                   const std::string& why) {
  std::string who = "dorvelle is already running";
  if (held.holder > 0) who += " (process " + std::to_string(held.holder) + ")";
  return ends(kCannotReach, who + " for " + directory.string() + " but cannot be reached: " + why);
}

std::string joined(const std::vector<std::string>& warnings) {
  std::string text;
  for (const auto& w : warnings) text += (text.empty() ? "" : "; ") + w;
  return text;
}

Start run_as_first(platform::Platform& platform, const std::filesystem::path& directory,
                   const std::string& app_id, const Handover& handover,
                   std::unique_ptr<DataDirectoryLock> lock) {
  std::vector<std::string> warnings;
  if (auto noted = lock->write_note(kStarting); !noted) warnings.push_back(noted.error().message);
  if (auto tidy = services::tidy_data_directory(directory); !tidy) warnings.push_back(tidy.error().message);
  std::string note(kNoBus);
  auto claim = platform.claim_application_id(app_id, handover.actions, handover.handle);
  if (!claim) {
    warnings.push_back(claim.error().message);
  } else if (claim->outcome == Claim::owned) {
    note = std::string(kOnBus) + claim->bus_id;
  } else if (claim->outcome == Claim::taken) {
    // Another data directory's app on a shared bus, or one just ending.
    note = kIdTaken;
    warnings.push_back("another process owns " + app_id + " on the session bus");
  }
  Start start;
  if (!note.starts_with(kOnBus)) {
    // Taken on the socket's thread, carried out on the loop's.
    auto take = [&platform, actions = handover.actions,
                 handle = handover.handle](const std::string& request) {
      if (!request.empty() && std::find(actions.begin(), actions.end(), request) == actions.end())
        return false;
      platform.post([handle, request] { handle(request); });
      return true;
    };
    auto listening = services::RequestListener::listen(directory / services::kRequestSocketName, take);
    if (listening) {
      note = kOnSocket;
      start.listener = std::move(*listening);
    } else {
      warnings.push_back("later starts cannot reach this one: " + listening.error().message);
    }
  }
  if (auto noted = lock->write_note(note); !noted) warnings.push_back(noted.error().message);
  start.message = joined(warnings);
  start.lock = std::move(lock);
  return start;
}

// Where no lock can be had (a file system without locks, a directory that
// cannot be made), the bus alone keeps a second start out.
Start run_without_lock(platform::Platform& platform, const std::string& app_id, Handover handover,
                       const std::string& lock_error) {
  std::vector<std::string> warnings{lock_error};
  auto claim = platform.claim_application_id(app_id, handover.actions, std::move(handover.handle));
  if (claim && claim->outcome == Claim::taken) {
    if (auto activated = platform.activate_application(app_id, handover.request); !activated)
      return ends(kCannotReach,
                  "dorvelle is already running but cannot be reached: " + activated.error().message);
    return ends(0);
  }
  if (!claim) warnings.push_back(claim.error().message);
  Start start;
  start.message = joined(warnings);
  return start;
}

}  // namespace

WaitALittle wait_up_to(std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  return [deadline] {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
  };
}

Start start_single(platform::Platform& platform, const std::filesystem::path& directory,
                   const std::string& app_id, Handover handover, const WaitALittle& wait) {
  std::string last_failure;
  for (;;) {
    auto attempt = DataDirectoryLock::try_take(directory);
    if (attempt.outcome == DataDirectoryLock::Outcome::taken)
      return run_as_first(platform, directory, app_id, handover, std::move(attempt.lock));
    if (attempt.outcome == DataDirectoryLock::Outcome::failed)
      return run_without_lock(platform, app_id, std::move(handover), attempt.error);

    const std::string_view note = attempt.note;
    if (note == kNoBus)
      return cannot_reach(attempt, directory, "it runs without a session bus, and without a socket");
    if (note == kIdTaken)
      return cannot_reach(attempt, directory,
                          "another process owns " + app_id + " on the session bus, and it has no socket");
    if (note == kOnSocket) {
      auto sent = services::send_request(directory / services::kRequestSocketName, handover.request,
                                         kSocketPatience);
      if (sent) return ends(0);
      // It may be ending, as above.
      last_failure = sent.error().message;
    }
    if (note.starts_with(kOnBus)) {
      auto here = platform.session_bus_id();
      if (!here)
        return cannot_reach(attempt, directory,
                            "there is no session bus here (" + here.error().message + ")");
      if (*here != note.substr(kOnBus.size()))
        return cannot_reach(attempt, directory, "it is on another session bus");
      auto activated = platform.activate_application(app_id, handover.request);
      if (activated) return ends(0);
      // It may be ending: its lock goes with it, and then this start runs.
      last_failure = activated.error().message;
    }
    // Otherwise it is still starting: its note comes once it knows its bus.
    if (!wait())
      return cannot_reach(attempt, directory,
                          last_failure.empty() ? "it has not finished starting"
                                               : "it does not answer (" + last_failure + ")");
  }
}

}  // namespace dorvelle::shell
