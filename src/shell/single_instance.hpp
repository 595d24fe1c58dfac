#pragma once
// One app per user. The first start holds the data directory's lock and,
// where there is a session bus, the application id on it; a later start asks
// the first to show its banana and ends, or says why it cannot and ends with
// a failure. Either way it reads and writes nothing of the first's.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/platform.hpp"
#include "services/data_directory.hpp"

namespace dorvelle::shell {

struct Start {
  std::optional<int> exit_code;  // set: this start ends here, with this code
  std::string message;           // for stderr: why it ends, or a warning
  // Held for the whole run; none when the directory could not be locked.
  std::unique_ptr<services::DataDirectoryLock> lock;
};

// One short wait before looking again; false once patience has run out.
using WaitALittle = std::function<bool()>;
WaitALittle wait_up_to(std::chrono::milliseconds patience);

// Decides whether this start runs, before anything reads the data
// directory. `show` is what the running app does when a later start asks.
// A first start still starting, or one ending, is waited for with `wait`.
Start start_single(platform::Platform& platform, const std::filesystem::path& data_directory,
                   const std::string& app_id, std::function<void()> show, const WaitALittle& wait);

}  // namespace dorvelle::shell
