// dorvelle-pairing-service: the local pairing service and the phone's side of
// it, one subcommand per thing a person or a test does.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "day_keys.h"
#include "export.h"
#include "http_server.h"
#include "import.h"
#include "journal_http.h"
#include "journal_secret.h"
#include "launch.h"
#include "phone.h"
#include "store.h"

#ifndef DEFAULT_KEY
#error "DEFAULT_KEY must name the app's build-time API key"
#endif

namespace fs = std::filesystem;

namespace {

constexpr const char* usage = R"(usage: dorvelle-pairing-service COMMAND [--db PATH] [options]

  serve [--port N] [--api-key KEY] [--unless-listening]
                                     serve HTTP on 127.0.0.1 (port 8787; 0 picks a free one),
                                     or a socket it is handed; --unless-listening: do nothing
                                     when the port is taken already
  open [--port N]                    open the journal in the browser, starting serve if needed
  journal [--port N]                 print the address of the reading page that serve shows
  export DIR [--since YYYY-MM-DD]    write the pages as Markdown, their photos beside them
  import PATH                        bring in pages: an export (folder or zip), Day One's zip, jrnl's json
  code                               print a fresh pairing code (valid for 10 minutes, once)
  phone [--banana ID] [--name TEXT] [--look ID] [--paper ID] [--away | --present]
                                     set the phone's choices; without options, print them
  today [YYYY-MM-DD | --clear]       fix the service's current day, or go back to the local date
  wrote YYYY-MM-DD                   record a page written on the phone that day
  revoke                             forget every token
  pages [--photos DIR]               list received pages; write their photos into DIR
  fault --next N [--action NAME] (--status CODE [--html | --body-file PATH] | --reset | --delay MS
        | --size BYTES | --cut BYTES | --redirect URL | --read-rate BYTES) [--type TYPE]
                                     make the next N requests (naming that action) fail
                                     that way (N 0 clears)

  --db PATH   the service's SQLite file (default: pairing-service.sqlite in
              $XDG_DATA_HOME/com.quentaro.dorvelle.desktop)
)";

// A mistake in how the command was typed. It does not derive from std::exception, so main's
// handler for run-time failures cannot catch it; main prints the usage text after it and exits
// with 2.
struct UsageError {
  std::string text;
};

// The command line after parse: option names keep their leading dashes as map keys, so lookups
// must pass "--port", not "port".
struct Command {
  std::string name;
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options that take a value
  std::map<std::string, bool> flags;          // options that stand alone
};

// Options by command. parse consults this table first, and an option missing from both tables is
// refused for that command. --db is not listed because parse accepts it everywhere.
const std::map<std::string, std::vector<std::string>> value_options = {
    {"serve", {"--port", "--api-key"}},
    {"journal", {"--port"}},
    {"open", {"--port"}},
    {"export", {"--since"}},
    {"phone", {"--banana", "--name", "--look", "--paper"}},
    {"pages", {"--photos"}},
    {"fault",
     {"--next", "--action", "--status", "--delay", "--body-file", "--size", "--cut", "--redirect", "--type",
      "--read-rate"}},
};
const std::map<std::string, std::vector<std::string>> flag_options = {
    {"serve", {"--fixed-reply", "--unless-listening"}},
    {"phone", {"--away", "--present"}},
    {"today", {"--clear"}},
    {"fault", {"--html", "--reset"}},
};

// A command without an entry simply has no options of that kind; find is used because the table is
// const and has no operator[].
bool listed(const std::map<std::string, std::vector<std::string>>& table, const std::string& command,
            const std::string& option) {
  auto it = table.find(command);
  if (it == table.end()) return false;
  for (const auto& name : it->second)
    if (name == option) return true;
  return false;
}

// Turns argv into a Command or throws UsageError. The command name must come first; options and
// plain arguments may then follow in any order. Only the shape is checked here: ranges, day forms
// and argument counts are left to the run_ functions.
Command parse(int argc, char** argv) {
  if (argc < 2) throw UsageError{"no command given"};
  Command command{argv[1], {}, {}, {}};
  static const std::vector<std::string> known = {"serve", "code",  "phone",   "today",  "wrote",  "revoke",
                                                 "pages", "fault", "journal", "export", "import", "open"};
  // Checked before the options, since the option tables are looked up by command name. main relies
  // on this check too: its last branch takes whatever name is left.
  if (std::find(known.begin(), known.end(), command.name) == known.end())
    throw UsageError{"unknown command " + command.name};
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--db" || listed(value_options, command.name, arg)) {
      if (i + 1 >= argc) throw UsageError{arg + " needs a value"};
      // The next argument is taken as the value even if it begins with dashes, and stepping i
      // keeps it from being parsed again. A repeated option keeps its last value.
      command.values[arg] = argv[++i];
    } else if (listed(flag_options, command.name, arg)) {
      command.flags[arg] = true;
    } else if (arg.starts_with("--")) {
      throw UsageError{"unknown option " + arg + " for " + command.name};
    } else {
      // Only a double dash marks an option, so "-x" lands here as a plain argument.
      command.positional.push_back(arg);
    }
  }
  return command;
}

// Returns nullopt when the option was not given, which differs from an option given as an empty
// string.
std::optional<std::string> value(const Command& command, const std::string& option) {
  auto it = command.values.find(option);
  if (it == command.values.end()) return std::nullopt;
  return it->second;
}

bool flag(const Command& command, const std::string& option) { return command.flags.contains(option); }

// Parses a whole decimal number within low and high, both inclusive, or throws a UsageError naming
// the option and its range.
long number(const std::string& text, const std::string& option, long low, long high) {
  long out = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  // from_chars stops at the first character it cannot use, so the end must be compared as well:
  // "80x" parses as 80 but leaves end at the x and is refused. Empty text and values too big for
  // long arrive as an error code.
  if (error != std::errc() || end != text.data() + text.size() || out < low || out > high)
    throw UsageError{option + " takes a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high)};
  return out;
}

// Refuses both too few and too many plain arguments. With count 0 the message reads "code takes no
// plain arguments", with 1 "wrote takes 1 plain argument".
void expect_positional(const Command& command, std::size_t count) {
  if (command.positional.size() != count)
    throw UsageError{command.name + " takes " + (count ? std::to_string(count) : "no") + " plain argument" +
                     (count == 1 ? "" : "s")};
}

// Hands the text back unchanged once is_day_key accepts it, so callers can validate and use it in
// one expression.
std::string day_argument(const std::string& text) {
  if (!is_day_key(text)) throw UsageError{text + " is not a day in the form YYYY-MM-DD"};
  return text;
}

fs::path default_db() {
  const char* data = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // An empty XDG_DATA_HOME counts as unset, as the XDG base directory rules ask; the fallback is
  // then .local/share under HOME.
  if (data && *data) {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) throw UsageError{"neither XDG_DATA_HOME nor HOME is set; pass --db"};
    base = fs::path(home) / ".local" / "share";
  }
  return base / "com.quentaro.dorvelle.desktop" / "pairing-service.sqlite";
}

// Resolves the database path and makes its folder, so the path can be used for a Store or a secret
// file at once. It touches the disk, which is why most commands call it after checking their
// arguments.
fs::path db_path(const Command& command) {
  fs::path path = value(command, "--db") ? fs::path(*value(command, "--db")) : default_db();
  // A bare file name such as "x.sqlite" has an empty parent path, meaning the current directory,
  // so there is nothing to create.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  return path;
}

int run_serve(const Command& command) {
  expect_positional(command, 0);
  ServeOptions options;
  options.db = db_path(command);
  // The default passes through the same range check as a typed value. Zero is allowed here only;
  // open and journal start at 1 because they need a definite port to put in an address.
  options.port = static_cast<int>(number(value(command, "--port").value_or("8787"), "--port", 0, 65535));
  options.api_key = value(command, "--api-key").value_or(DEFAULT_KEY);
  // Also catches a DEFAULT_KEY that was built in as an empty string.
  if (options.api_key.empty()) throw UsageError{"--api-key must not be empty"};
  options.fixed_reply = flag(command, "--fixed-reply");
  // Started at login where no user manager holds the port: the socket unit
  // (or a serve started by hand) may have it already, which is no failure.
  if (flag(command, "--unless-listening") && !std::getenv("LISTEN_FDS") && options.port != 0 &&
      port_taken(options.port)) {
    // Reached only without LISTEN_FDS, which systemd sets when it hands over a socket: there the
    // port is expected to be held already. Port 0 is left out too, as it names no particular port
    // to test.
    std::cerr << "dorvelle-pairing-service: 127.0.0.1:" << options.port
              << " is taken already; not starting\n";
    return 0;
  }
  return serve(options);
}

// The exit status is open_journal's own: 0 once the browser launch succeeds, 1 when the service or
// the browser could not be started.
int run_open(const Command& command) {
  expect_positional(command, 0);
  int port = static_cast<int>(number(value(command, "--port").value_or("8787"), "--port", 1, 65535));
  return open_journal(db_path(command), port);
}

int run_journal(const Command& command) {
  expect_positional(command, 0);
  int port = static_cast<int>(number(value(command, "--port").value_or("8787"), "--port", 1, 65535));
  // journal_secret creates the secret on first use, so this prints a usable address even before
  // serve has ever run. It needs the folder that db_path makes.
  std::cout << journal_address(port, journal_secret(db_path(command))) << "\n";
  return 0;
}

int run_export(const Command& command) {
  expect_positional(command, 1);
  // Stays empty without --since; a given day is validated before the store is opened.
  std::string since;
  if (auto day = value(command, "--since")) since = day_argument(*day);
  Store store(db_path(command));
  ExportSummary summary = export_journal(store, command.positional[0], since);
  // The summary goes to standard error, as the pages themselves go to files.
  std::cerr << "exported " << summary.pages << " pages to " << command.positional[0] << ": "
            << summary.written << " files written, " << summary.unchanged << " unchanged\n";
  return 0;
}

int run_import(const Command& command) {
  expect_positional(command, 1);
  const std::string& path = command.positional[0];
  Store store(db_path(command));
  ImportResult result;
  // ImportError is caught here so that the message can name the path; any other exception goes on
  // to main. Both end with exit status 1.
  try {
    result = import_path(store, path);
  } catch (const ImportError& e) {
    std::cerr << "dorvelle-pairing-service: nothing imported from " << path << ": " << e.what() << "\n";
    return 1;
  }
  std::cout << "imported " << result.pages << (result.pages == 1 ? " page" : " pages") << " and "
            << result.photos << (result.photos == 1 ? " photo" : " photos") << " from " << path;
  // Mentioned only when not zero, for example "imported 1 page and 0 photos from x; 2 already
  // here".
  if (result.present) std::cout << "; " << result.present << " already here";
  std::cout << "\n";
  for (const ImportSkip& skip : result.skipped)
    std::cout << "skipped " << skip.entry << ": " << skip.reason << "\n";
  return 0;
}

int run_code(const Command& command) {
  expect_positional(command, 0);
  Store store(db_path(command));
  // Only the code goes to standard output, so a script can capture it directly. The current time
  // in Unix seconds is passed in rather than read by the callee.
  std::cout << issue_pairing_code(store, static_cast<std::int64_t>(std::time(nullptr))).code << "\n";
  return 0;
}

// Applies whatever options were given, then prints the settings as the store now holds them.
// Without options the change carries no values, so the command serves as a plain query.
int run_phone(const Command& command) {
  expect_positional(command, 0);
  if (flag(command, "--away") && flag(command, "--present"))
    throw UsageError{"--away and --present exclude each other"};
  // An option that was not given stays nullopt, so "not mentioned" is distinct from an empty text.
  // away starts the same way and is filled only by one of the two flags below.
  PhoneChange change{value(command, "--banana"), value(command, "--name"), value(command, "--look"),
                     value(command, "--paper"), std::nullopt};
  if (flag(command, "--away")) change.away = true;
  if (flag(command, "--present")) change.away = false;
  Store store(db_path(command));
  store.change_phone(change);
  // Read back from the store instead of echoing the change, so fields that were not mentioned are
  // shown as well.
  PhoneSettings phone = store.phone();
  std::cout << "banana " << phone.banana_id << "\nname " << phone.banana_name << "\nlook " << phone.look
            << "\npaper " << phone.paper << "\nphone " << (phone.away ? "away" : "present") << "\n";
  return 0;
}

// Three forms share this command: --clear removes the fixed day, one plain argument sets it, and
// neither leaves it alone. Each of them ends by printing the day in force.
int run_today(const Command& command) {
  Store store(db_path(command));
  if (flag(command, "--clear")) {
    // Clearing and setting in one call is refused: "today --clear 2024-05-01" has one plain
    // argument where none may stand.
    expect_positional(command, 0);
    store.fix_today(std::nullopt);
  } else if (!command.positional.empty()) {
    expect_positional(command, 1);
    store.fix_today(day_argument(command.positional[0]));
  }
  auto fixed = store.fixed_today();
  // "(fixed)" marks a day held in the store; otherwise local_day_key is asked at this moment, so
  // the printed day moves on with the calendar.
  std::cout << (fixed ? *fixed : local_day_key()) << (fixed ? " (fixed)" : " (local date)") << "\n";
  return 0;
}

int run_wrote(const Command& command) {
  expect_positional(command, 1);
  std::string day = day_argument(command.positional[0]);
  // The store is a temporary that lives for this one statement, which is enough for a single
  // write.
  Store(db_path(command)).add_phone_day(day);
  return 0;
}

int run_revoke(const Command& command) {
  expect_positional(command, 0);
  Store(db_path(command)).revoke_all();
  return 0;
}

// Prints one tab-separated row per page under a header line, then writes the photos if a folder
// was named.
int run_pages(const Command& command) {
  expect_positional(command, 0);
  Store store(db_path(command));
  std::cout << "client_id\tentry_id\tday\ttitle\tbody_length\tphotos\n";
  // The title is written as a JSON string, quotes included, so a tab or line break inside it
  // appears as \t or \n and cannot split the row.
  for (const PageSummary& page : store.pages())
    std::cout << page.client_id << "\t" << page.entry_id << "\t" << page.day_key << "\t"
              << nlohmann::json(page.title).dump() << "\t" << page.body_length << "\t" << page.photo_count
              << "\n";

  if (auto dir = value(command, "--photos")) {
    fs::create_directories(*dir);
    std::size_t written = 0;
    for (const StoredPhoto& photo : store.photos()) {
      // Entry ids are the service's own UUIDs, so the names stay inside dir.
      fs::path file = fs::path(*dir) / (photo.entry_id + "-" + std::to_string(photo.index) + ".jpg");
      // Opening for output truncates, so a second run into the same folder replaces files of the
      // same name.
      std::ofstream out(file, std::ios::binary);
      out.write(photo.jpeg.data(), static_cast<std::streamsize>(photo.jpeg.size()));
      // One test covers both steps: if the open failed, the stream is already in a failed state
      // and the write does nothing. The first failure ends the command, leaving the photos written
      // so far.
      if (!out) throw std::runtime_error("cannot write " + file.string());
      ++written;
    }
    // Kept off standard output so that the table there holds nothing but its header and rows.
    std::cerr << "wrote " << written << " photos to " << *dir << "\n";
  }
  return 0;
}

// Checks the whole combination of options before opening the store, so a refused command leaves
// any stored fault as it was.
int run_fault(const Command& command) {
  expect_positional(command, 0);
  auto next = value(command, "--next");
  if (!next) throw UsageError{"fault needs --next N"};
  long count = number(*next, "--next", 0, 1000000);
  // Counts the options that each name a way to fail. --action, --type, --html and --body-file only
  // refine a fault and are not counted.
  int kinds = 0;
  for (const char* kind : {"--status", "--delay", "--size", "--cut", "--redirect", "--read-rate"})
    if (value(command, kind)) ++kinds;
  if (flag(command, "--reset")) ++kinds;
  // `fault --next 0` alone clears a pending fault; a kind is needed otherwise.
  if (count == 0 && kinds == 0) {
    // A default Fault with a count of 0. Returning here skips the checks below, which would refuse
    // a command that names no kind.
    Store(db_path(command)).set_fault(Fault{}, 0);
    return 0;
  }
  // Catches none as well as several: "--next 3" alone gives 0, and "--status 500 --reset" gives 2.
  if (kinds != 1)
    throw UsageError{
        "fault takes exactly one of --status, --reset, --delay, --size, --cut, --redirect and --read-rate"};
  // The refining options are refused where they would have no effect, rather than silently
  // ignored.
  if (flag(command, "--html") && !value(command, "--status")) throw UsageError{"--html goes with --status"};
  if (value(command, "--body-file") && !value(command, "--status"))
    throw UsageError{"--body-file goes with --status"};
  if (flag(command, "--html") && value(command, "--body-file"))
    throw UsageError{"--html and --body-file conflict"};
  if (value(command, "--type") && !value(command, "--status") && !value(command, "--size"))
    throw UsageError{"--type goes with --status or --size"};

  Fault fault;
  if (auto action = value(command, "--action")) {
    static const std::vector<std::string> actions = {"claim", "state", "nudge", "save", "photo"};
    if (std::find(actions.begin(), actions.end(), *action) == actions.end())
      throw UsageError{"--action takes one of claim, state, nudge, save and photo"};
    // Left at the Fault's default when --action is absent, so the fault is not tied to a named
    // action here.
    fault.action = *action;
  }
  if (auto type = value(command, "--type")) {
    // A header value: a line break would start a header of its own.
    if (type->empty() || type->find_first_of("\r\n") != std::string::npos)
      throw UsageError{"--type takes one content type"};
    fault.content_type = *type;
  }
  // Up to 1 GiB: enough for any reply a test needs to be too large.
  constexpr long max_bytes = 1L << 30;
  // Exactly one kind is present by now, so the order of these branches does not decide anything.
  if (auto status = value(command, "--status")) {
    fault.kind = Fault::Kind::status;
    // Starts at 200, so interim 1xx statuses cannot be chosen.
    fault.status = static_cast<int>(number(*status, "--status", 200, 599));
    fault.html = flag(command, "--html");
    if (auto file = value(command, "--body-file")) {
      std::ifstream in(*file, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + *file);
      // Read in binary and copied byte for byte, so the body may hold NULs and keeps its line
      // endings.
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (in.bad()) throw std::runtime_error("cannot read " + *file);
      fault.body = std::move(bytes);
    }
  } else if (flag(command, "--reset")) {
    fault.kind = Fault::Kind::reset;
  } else if (auto delay = value(command, "--delay")) {
    fault.kind = Fault::Kind::delay;
    // At most 600000 ms, which is ten minutes; the cast to int cannot lose anything in that range.
    fault.delay_ms = static_cast<int>(number(*delay, "--delay", 0, 600000));
  } else if (auto size = value(command, "--size")) {
    fault.kind = Fault::Kind::size;
    fault.size = number(*size, "--size", 0, max_bytes);
  } else if (auto cut = value(command, "--cut")) {
    fault.kind = Fault::Kind::cut;
    fault.size = number(*cut, "--cut", 0, max_bytes);
  } else if (auto rate = value(command, "--read-rate")) {
    // size is shared by three kinds: --size, --cut and --read-rate all store their byte figure
    // there, and kind tells them apart. A rate must be at least 1, while the other two may be 0.
    fault.kind = Fault::Kind::read_rate;
    fault.size = number(*rate, "--read-rate", 1, max_bytes);
  } else {
    fault.kind = Fault::Kind::redirect;
    // The value is present: the count above found one kind and each of the others has been ruled
    // out. A new kind needs its own branch before this one, or it would end up here without a
    // value.
    fault.location = *value(command, "--redirect");
    if (fault.location.empty() || fault.location.find_first_of("\r\n") != std::string::npos)
      throw UsageError{"--redirect takes one address"};
  }
  Store(db_path(command)).set_fault(fault, count);
  return 0;
}

}  // namespace

// Runs one command and turns its outcome into the exit status: 2 for a usage mistake, 1 for
// another exception, otherwise whatever the command returns.
int main(int argc, char** argv) {
  try {
    Command command = parse(argc, argv);
    if (command.name == "serve") return run_serve(command);
    if (command.name == "code") return run_code(command);
    if (command.name == "phone") return run_phone(command);
    if (command.name == "today") return run_today(command);
    if (command.name == "wrote") return run_wrote(command);
    if (command.name == "revoke") return run_revoke(command);
    if (command.name == "pages") return run_pages(command);
    if (command.name == "journal") return run_journal(command);
    if (command.name == "export") return run_export(command);
    if (command.name == "import") return run_import(command);
    if (command.name == "open") return run_open(command);
    // Only "fault" can get this far, because parse refuses unknown names. A command added to
    // parse's list but not to this chain would run as a fault.
    return run_fault(command);
  } catch (const UsageError& e) {
    std::cerr << "dorvelle-pairing-service: " << e.text << "\n\n" << usage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "dorvelle-pairing-service: " << e.what() << "\n";
    return 1;
  }
}
