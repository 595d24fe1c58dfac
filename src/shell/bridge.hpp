#pragma once
// The views' one way into native code: {cmd, args} in, a JSON value or an
// error message out. The grants are the handler table; nothing else runs.
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platform/platform.hpp"
#include "shell/configuration.hpp"

namespace dorvelle::shell {

inline constexpr const char* kBridgeHandler = "dorvelle";

class Bridge {
 public:
  struct Call {
    platform::Window& window;
    std::string cmd;
    nlohmann::json args;
    std::unique_ptr<platform::Reply> reply;

    void value(const nlohmann::json& v) { reply->value(v.dump(-1, ' ', true)); }
    void error(const std::string& message) { reply->error(message); }
  };
  using Handler = std::function<void(Call&)>;

  Bridge(platform::Platform& platform, const Configuration& configuration);

  // One message from a view; `document_uri` is the calling document's address.
  void handle(platform::Window& window, const std::string& document_uri, const std::string& json,
              std::unique_ptr<platform::Reply> reply);

  // Sends an application event to every listening window, or to one.
  void emit(const std::string& event, const nlohmann::json& payload,
            const std::string* target = nullptr);

  // Adds a group of granted operations (the store service adds its own).
  void grant(const std::string& cmd, Handler handler) { handlers_[cmd] = std::move(handler); }

  void window_destroyed(const std::string& label);

 private:
  void grant_program_commands();
  void grant_window_operations();
  void grant_events_and_opener();

  platform::Platform& platform_;
  const Configuration& configuration_;
  std::map<std::string, Handler, std::less<>> handlers_;
  std::map<std::string, std::set<std::string>> listeners_;  // event -> window labels
};

// Argument decoding: a failure names the argument and the command.
Result<std::string> text_argument(const Bridge::Call& call, const char* name);
Result<double> number_argument(const Bridge::Call& call, const char* name);

}  // namespace dorvelle::shell
