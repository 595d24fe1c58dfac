#include "shell/app.hpp"

#include <ctime>

#include <pthread.h>

#include <cstdio>

#include "content/content_table.hpp"
#include "platform/log.hpp"
#include "services/paths.hpp"
#include "shell/bridge_script.hpp"
#include "shell/command_line.hpp"
#include "shell/commands.hpp"
#include "shell/icons.hpp"
#include "shell/opening_sprite.hpp"
#include "shell/placement.hpp"
#include "shell/single_instance.hpp"

namespace dorvelle::shell {

namespace {
// The configuration is built on a thread of its own with an 8 MiB stack, as
// the app's start has always done: the stack it gets does not depend on the
// main thread's (set by whoever started us), and the display and WebKit's
// context come up on the main thread meanwhile, so the thread costs no time.
constexpr std::size_t kConfigurationStack = 8u << 20;
// How long a later start waits for a first one that is still starting or is
// ending; the bus's own calls give up after 25 s.
constexpr std::chrono::seconds kPatienceWithTheFirst{30};
}  // namespace

Status run_with_stack(std::size_t stack_bytes, const std::function<void()>& work,
                      const std::function<void()>& meanwhile) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return fail("cannot prepare a thread");
  if (pthread_attr_setstacksize(&attributes, stack_bytes) != 0) {
    pthread_attr_destroy(&attributes);
    return fail("cannot set the thread's stack size");
  }
  auto start = [](void* data) -> void* {
    (*static_cast<const std::function<void()>*>(data))();
    return nullptr;
  };
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, start,
                                     const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (created != 0) return fail("cannot create the thread");
  if (meanwhile) meanwhile();
  pthread_join(thread, nullptr);
  return {};
}

App::App(platform::Platform& platform, Configuration configuration)
    : platform_(platform),
      configuration_(std::move(configuration)),
      stores_(platform_, platform_.data_directory(configuration_.identity.identifier)),
      bridge_(platform_, configuration_, stores_),
      positions_(platform_, stores_.directory() / services::kWindowStateFileName, {kPageLabel}),
      launch_at_login_(
          services::LaunchAtLogin::for_this_system(platform_, configuration_.identity.product_name)),
      tray_(platform_, configuration_, launch_at_login_) {
  tray_.use_reminder(bridge_.reminder());
  platform_.set_web_setup(web_setup());
  platform_.add_window_observer(this);
  platform_.add_window_observer(&positions_);
  // A session already idle at the start rests from the first frame.
  platform_.add_session_observer(this);
  bridge_.rest(platform_.session_idle());
  // The orderly exit: positions, then every open store; a failure is said.
  platform_.add_exit_hook([this] {
    log::if_failed("window", "window positions were not written at the end", positions_.write());
    stores_.save_all_and_wait();
  });
  // A session that ends by taking the display first: the same writes, from
  // what is known already, and a save still waiting out its delay with them.
  platform_.add_display_lost_hook([this] {
    const Status positions = positions_.write_recorded();
    const Status stores = stores_.save_all();
    const Status& outcome = !positions ? positions : stores;
    if (outcome)
      log::info("display", "the display went away; window positions and stores written");
    else
      log::error("display", "the display went away; not all was written: ", outcome.error().message);
  });
}

platform::WebSetup App::web_setup() {
  platform::WebSetup setup;
  setup.scheme = configuration_.scheme;
  setup.serve = [](std::string_view path) -> std::optional<platform::SchemeResponse> {
    auto served = content::lookup(path);
    if (!served) return std::nullopt;
    return platform::SchemeResponse{std::move(served->body), std::move(served->content_type)};
  };
  setup.user_script = bridge_script(kBridgeHandler);
  setup.script_origins = bridge_origins(configuration_);
  setup.message_handler_name = kBridgeHandler;
  setup.on_message = [this](platform::Window& window, const std::string& uri, const std::string& json,
                            std::unique_ptr<platform::Reply> reply) {
    bridge_.handle(window, uri, json, std::move(reply));
  };
  // The views never leave the app's own content; new windows are refused.
  setup.allow_navigation = [this](const std::string& uri) { return is_app_address(configuration_, uri); };
  setup.on_new_window = [](const std::string&) {};
  return setup;
}

Status App::add_configured_status_item() {
  if (auto icon = platform_.set_default_window_icon(window_icon()); !icon) return icon;
  auto item = platform_.create_status_item(configured_status_item());
  if (!item) return item.error();
  return {};
}

Status App::on_ready() {
  auto window = platform_.create_window(configuration_.desk_window);
  if (!window) return window.error();
  if (auto store = stores_.open(services::kStoreFileName))
    show_opening_sprite(**window, **store, local_day_key(std::time(nullptr)));
  if (auto tray = tray_.install(); !tray) return tray;
  if (platform::Window* desk = platform_.window(kDeskLabel)) return first_run_placement(*desk, stores_);
  return {};
}

void App::handle_request(const std::string& action) {
  if (action == action_name(LaunchRequest::write))
    open_page(platform_, configuration_);
  else if (action == action_name(LaunchRequest::toggle))
    toggle_desk_window(platform_);
  else
    show_desk_window(platform_);
}

int run_app(const std::vector<std::string>& arguments,
            const std::function<Result<std::unique_ptr<platform::Platform>>()>& make_platform) {
  // Before the display is opened: a mistyped option needs none.
  auto command_line = parse_command_line(arguments);
  if (!command_line) {
    log::error("", command_line.error().message);  // the person's own words: no part of ours speaks
    return 2;
  }
  if (command_line->help) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (command_line->version) {
    std::fputs("dorvelle " DORVELLE_VERSION "\n", stdout);
    return 0;
  }
  const LaunchRequest request = command_line->request;
  // Requests from later starts come on the loop's turns, so only once the
  // app below exists; it is gone again before the platform is.
  App* running = nullptr;
  // Released last, once the platform has let go of the session bus.
  std::unique_ptr<services::DataDirectoryLock> lock;
  std::optional<Result<Configuration>> configuration;
  // The display and WebKit come up meanwhile: neither needs the configuration.
  std::optional<Result<std::unique_ptr<platform::Platform>>> platform;
  auto built = run_with_stack(
      kConfigurationStack, [&] { configuration = build_configuration(); },
      [&] { platform = make_platform(); });
  if (!built) {
    log::could_not_start("the configuration thread failed: " + built.error().message);
    return 1;
  }
  if (!configuration || !*configuration) {
    log::could_not_start(configuration ? (*configuration).error().message : "no configuration");
    return 1;
  }

  if (!*platform) {
    log::could_not_start(platform->error().message);
    return 1;
  }
  // Before anything reads or writes the data directory.
  const std::string app_id = configuration->value().identity.identifier;
  platform::Platform& host = ***platform;
  Handover handover;
  handover.request = action_name(request);
  handover.actions = action_names();
  handover.handle = [&host, &running](const std::string& action) {
    if (running)
      running->handle_request(action);
    else
      show_desk_window(host);
  };
  Start start = start_single(host, host.data_directory(app_id), app_id, std::move(handover),
                             wait_up_to(kPatienceWithTheFirst));
  // Why a start ends is a sentence of the program's own; otherwise what went
  // wrong on the way, which the start survived.
  if (!start.message.empty()) {
    if (start.exit_code)
      log::line(start.message);
    else
      log::warning("start", start.message);
  }
  if (start.exit_code) return *start.exit_code;
  lock = std::move(start.lock);

  App app(host, std::move(configuration->value()));
  running = &app;
  struct Gone {
    App*& running;
    ~Gone() { running = nullptr; }
  } gone{running};
  if (auto item = app.add_configured_status_item(); !item) {
    log::could_not_start(item.error().message);
    return 1;
  }
  return app.platform().run([&app, request] {
    if (auto ready = app.on_ready(); !ready) {
      log::setup_failed(ready.error().message);
      std::_Exit(1);
    }
    // A first start asked to write opens the page as well; a toggle that
    // finds none running starts one, shown.
    if (request == LaunchRequest::write) app.handle_request(action_name(request));
  });
}

}  // namespace dorvelle::shell
