// The real app with a scenario script added to every view and one more
// command, `probe.report`, which prints what the views report on stdout.
// Both are added where the platform takes the views' setup, so the product
// itself carries neither. Each input region a view sets is reported too
// ("input region" and the window's label), once the window has it.
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/gtk/gtk_platform.hpp"
#include "shell/app.hpp"
#include "shell/commands.hpp"
#include "shell/configuration.hpp"
#include "shell/requests.hpp"

namespace {

using namespace dorvelle;
using namespace dorvelle::platform;

// The test-only requests: a report (its whole arguments object), and a
// reopening of the page window.
constexpr std::string_view kReport = "probe.report";
constexpr std::string_view kReopen = "probe.reopen";
constexpr std::string_view kInputRegion = "window.set_input_region";
constexpr std::string_view kShowSprite = "window.show_sprite";

// Each picture the window draws of the banana, as the desk's script reports
// those it draws itself: where the sheet stands behind the box.
class SpriteReporter final : public WindowObserver {
 public:
  void sprite_shown(Window&, const SpriteFrame& f) override {
    using namespace std::chrono;
    const auto at = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::string picture = std::to_string(std::lround(-f.cell.x * f.scale)) + "," +
                                std::to_string(std::lround(-f.cell.y * f.scale));
    const nlohmann::json report = {{"what", "drawn"}, {"value", {{"at", at}, {"picture", picture}}}};
    std::cout << "report " << report.dump() << std::endl;
  }
};

// The person away or back, as the platform tells the app.
class SessionReporter final : public SessionObserver {
 public:
  void session_idle_changed(bool idle) override {
    std::cout << "report " << nlohmann::json{{"what", "session idle"}, {"value", idle}}.dump() << std::endl;
  }
};

// The GTK platform, with the views' setup amended on the way in.
class ProbePlatform final : public Platform {
 public:
  ProbePlatform(std::unique_ptr<Platform> inner, std::string script)
      : inner_(std::move(inner)),
        script_(std::move(script)),
        configuration_(*shell::build_configuration()) {
    inner_->add_window_observer(&sprites_);
    inner_->add_session_observer(&session_);
  }

  void set_web_setup(WebSetup setup) override {
    setup.user_script += script_;
    setup.on_message = [this, bridge = std::move(setup.on_message)](Window& window, const std::string& uri,
                                                                    const std::string& json,
                                                                    std::unique_ptr<Reply> reply) {
      // As the bridge does: only the app's own documents are answered.
      Result<shell::Message> message = fail("not the app's");
      if (shell::is_app_address(configuration_, uri)) message = shell::read_message(json);
      // The pictures handed to the window, with when: what it must show when.
      if (message && message->cmd == kShowSprite) {
        using namespace std::chrono;
        const auto at = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        const nlohmann::json report = {{"what", "show sprite"},
                                       {"value", {{"at", at}, {"args", message->args}}}};
        std::cout << "report " << report.dump() << std::endl;
      }
      if (message && message->cmd == kReport) {
        std::cout << "report " << message->args.dump() << std::endl;
        return reply->value("null");
      }
      // The page closed and opened again in one turn of the loop, which
      // two messages from a view never are.
      if (message && message->cmd == kReopen) {
        shell::close_page(*this);
        shell::open_page(*this, configuration_);
        return reply->value("null");
      }
      bridge(window, uri, json, std::move(reply));
      if (message && message->cmd == kInputRegion) {
        // Reported once the X server has the shape, so a click after the
        // report meets it.
        gdk_display_sync(gdk_display_get_default());
        const nlohmann::json report = {{"what", "input region " + window.label()},
                                       {"value", message->args}};
        std::cout << "report " << report.dump() << std::endl;
      }
    };
    inner_->set_web_setup(std::move(setup));
  }
  void add_window_observer(WindowObserver* o) override { inner_->add_window_observer(o); }
  Result<Window*> create_window(const WindowDefinition& d) override { return inner_->create_window(d); }
  Window* window(std::string_view label) override { return inner_->window(label); }
  std::vector<Window*> windows() override { return inner_->windows(); }
  std::vector<Monitor> monitors() override { return inner_->monitors(); }
  std::optional<Monitor> primary_monitor() override { return inner_->primary_monitor(); }
  Result<Position> cursor_position() override { return inner_->cursor_position(); }
  Result<StatusItem*> create_status_item(const StatusItemDefinition& d) override {
    return inner_->create_status_item(d);
  }
  StatusItem* status_item(std::string_view id) override { return inner_->status_item(id); }
  Status set_default_window_icon(const Image& icon) override {
    return inner_->set_default_window_icon(icon);
  }
  Status set_accessory_policy() override { return inner_->set_accessory_policy(); }
  int run(std::function<void()> ready) override { return inner_->run(std::move(ready)); }
  void exit(int code) override { inner_->exit(code); }
  void add_exit_hook(std::function<void()> hook) override { inner_->add_exit_hook(std::move(hook)); }
  void add_display_lost_hook(std::function<void()> hook) override {
    inner_->add_display_lost_hook(std::move(hook));
  }
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> callback) override {
    return inner_->start_timer(delay, std::move(callback));
  }
  void cancel_timer(TimerId id) override { inner_->cancel_timer(id); }
  void post(std::function<void()> callback) override { inner_->post(std::move(callback)); }
  Status open_address(const std::string& uri) override { return inner_->open_address(uri); }
  // ---- desktop notifications ----
  void ask_quiet(std::function<void(Quiet)> answer) override { inner_->ask_quiet(std::move(answer)); }
  void show_notification(const Notification& n, std::function<void(Status)> shown,
                         std::function<void(const std::string&)> on_action) override {
    inner_->show_notification(n, std::move(shown), std::move(on_action));
  }
  // --------
  Result<ApplicationClaim> claim_application_id(
      const std::string& app_id, const std::vector<std::string>& actions,
      std::function<void(const std::string& action)> on_request) override {
    return inner_->claim_application_id(app_id, actions, std::move(on_request));
  }
  Result<std::string> session_bus_id() override { return inner_->session_bus_id(); }
  bool session_idle() override { return inner_->session_idle(); }
  void add_session_observer(SessionObserver* o) override { inner_->add_session_observer(o); }
  Status activate_application(const std::string& app_id, const std::string& action) override {
    return inner_->activate_application(app_id, action);
  }
  long host_name_max() override { return inner_->host_name_max(); }
  Result<std::string> host_name_bytes(std::size_t limit) override { return inner_->host_name_bytes(limit); }
  std::filesystem::path data_directory(std::string_view app_id) override {
    return inner_->data_directory(app_id);
  }
  std::filesystem::path config_directory() override { return inner_->config_directory(); }
  std::filesystem::path executable_path() override { return inner_->executable_path(); }
  LoginItemPlace login_item_place() override { return inner_->login_item_place(); }

 private:
  std::unique_ptr<Platform> inner_;
  std::string script_;
  shell::Configuration configuration_;
  SpriteReporter sprites_;
  SessionReporter session_;
};

// With DORVELLE_PROBE_DRAWS set, each time a view is drawn on its window
// ("drawn" and the milliseconds since the Unix epoch): when a frame the page
// made reached the screen, as a bare view's first draw is timed.
gboolean on_draw_emitted(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  if (WEBKIT_IS_WEB_VIEW(g_value_get_object(&values[0]))) {
    using namespace std::chrono;
    std::printf("drawn %.1f\n",
                duration<double, std::milli>(system_clock::now().time_since_epoch()).count());
    std::fflush(stdout);
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dorvelle-probe SCENARIO.js\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::ostringstream script;
  script << in.rdbuf();
  return shell::run_app({}, [&]() -> Result<std::unique_ptr<Platform>> {
    auto gtk = make_gtk_platform();
    if (!gtk) return gtk.error();
    if (std::getenv("DORVELLE_PROBE_DRAWS"))
      g_signal_add_emission_hook(g_signal_lookup("draw", GTK_TYPE_WIDGET), 0, on_draw_emitted, nullptr,
                                 nullptr);
    return std::unique_ptr<Platform>(std::make_unique<ProbePlatform>(std::move(*gtk), script.str()));
  });
}
