#pragma once
// One app per user. The first start holds the data directory's lock and,
// where there is a session bus, the application id on it (where it cannot
// have the id, a socket in the data directory takes its place); a later
// start hands its request to the first (show the banana, or a named action)
// and ends, or says why it cannot and ends with a failure. Either way it
// reads and writes nothing of the first's.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "services/data_directory.hpp"
#include "services/request_socket.hpp"

namespace dorvelle::shell {

struct Start {
  std::optional<int> exit_code;  // set: this start ends here, with this code
  std::string message;           // for stderr: why it ends, or a warning
  // Held for the whole run; none when the directory could not be locked.
  std::unique_ptr<services::DataDirectoryLock> lock;
  // Later starts' requests without the bus; posts them to the platform, so
  // it must go before the platform does.
  std::unique_ptr<services::RequestListener> listener;
};

// One short wait before looking again; false once patience has run out.
using WaitALittle = std::function<bool()>;
WaitALittle wait_up_to(std::chrono::milliseconds patience);

// What passes between starts: the request this start hands on should
// another run (empty: show the banana), and, should this one run, the
// actions it takes and what does them (with an empty name: show).
struct Handover {
  std::string request;
  std::vector<std::string> actions;
  std::function<void(const std::string& action)> handle;
};

// Decides whether this start runs, before anything reads the data
// directory. A first start still starting, or one ending, is waited for
// with `wait`.
Start start_single(platform::Platform& platform, const std::filesystem::path& data_directory,
                   const std::string& app_id, Handover handover, const WaitALittle& wait);

}  // namespace dorvelle::shell
