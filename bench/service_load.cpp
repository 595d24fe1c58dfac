// The local pairing service under many desks: requests a second and the
// 99th-percentile latency of `state` and `save`, each beside the same
// endpoint answering a fixed reply (serve --fixed-reply), the HTTP layer's
// own floor, measured in the same run. Then the service as pages
// accumulate: `state` and the reading page's first screen at 10 and 10,000
// pages, requests on a kept-alive connection, and the desks all saving at
// once into the larger file, each beside its goal.
//
//   service_load SERVICE_BINARY [DESKS] [SECONDS]
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Handed to the child as --api-key and sent by the clients here in both the apikey header and the
// bearer token, so one constant keeps the two sides in step.
const std::string key = "bench_key_not_a_secret";

// A plain handle with no destructor: a copy refers to the same child, and the process runs on
// until stop is called for it.
struct Service {
  pid_t pid = -1;
  int port = 0;
};

// Port 0 lets the system pick a free port, so the parent has to learn it from the first line the
// child prints. The call blocks until that line ends or the child closes its output; a child that
// dies first leaves the line empty or cut short, which ends in the exception below.
Service start(const std::string& binary, const fs::path& db, bool fixed) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 2);  // one log line a request would cost more than the reply
    std::vector<std::string> args = {binary, "serve", "--port", "0", "--api-key", key, "--db", db.string()};
    if (fixed) args.push_back("--fixed-reply");
    // The pointers lead into the strings of args, so they are taken after --fixed-reply is added:
    // growing args later could move the strings and leave argv dangling.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached when execv fails. _exit ends the forked copy without running the parent's exit
    // handlers or flushing its copied stdio buffers a second time.
    _exit(127);
  }
  // While the parent held a write end of its own, the read below would never see end of file if
  // the child died before printing a newline.
  close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  auto colon = line.rfind(':');
  if (line.find("listening on") == std::string::npos || colon == std::string::npos)
    throw std::runtime_error("the service did not start: " + line);
  return {pid, std::stoi(line.substr(colon + 1))};
}

// Waiting for the exit, not just signalling, reaps the child and means it has let go of its
// database before the caller reads the file or removes the folder.
void stop(const Service& service) {
  kill(service.pid, SIGTERM);
  waitpid(service.pid, nullptr, 0);
}

// Runs the command through the shell and gives back its standard output without trailing newlines,
// so a printed code or address can be used as it is. A command that can't be started gives an
// empty string, just as one that prints nothing does.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The rate, the percentiles and answered cover every request timed, those counted in failed
// included.
struct Figures {
  double per_second = 0, p50_ms = 0, p99_ms = 0;
  long failed = 0;
  long answered = 0;
  // Request body and reply of every request answered 200, when kept.
  std::vector<std::pair<std::string, std::string>> accepted;
};

// The defaults open a new connection for each request and keep no bodies. In measure, keep_alive
// switches on TCP_NODELAY as well.
struct Way {
  bool keep_alive = false;
  bool keep_accepted = false;
};

// `desks` clients at once for `seconds`, each sending the next body as soon
// as the last one is answered.
template <typename Body>
Figures measure(int port, int desks, double seconds, Body body, Way way = {}) {
  // Guards latencies and out.accepted. A thread gathers into its own vectors and takes the lock
  // once, at its end, so the desks don't hold each other up while they are being timed.
  std::mutex lock;
  std::vector<double> latencies;
  Figures out;
  std::atomic<long> failed = 0;
  // Looked at only before a request begins, so one started just in time still runs to its end.
  // That is why the rate divides by the measured elapsed time: 5,200 requests over 5.2 s make
  // 1,000 a second, even if 5 s were asked for.
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int d = 0; d < desks; ++d) {
    threads.emplace_back([&, d] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60, 0);
      client.set_keep_alive(way.keep_alive);
      client.set_tcp_nodelay(way.keep_alive);
      httplib::Headers headers = {{"apikey", key}, {"Authorization", "Bearer " + key}};
      std::vector<double> mine;
      std::vector<std::pair<std::string, std::string>> kept;
      for (long n = 0; Clock::now() < until; ++n) {
        // Built before the clock starts, so the cost of making the JSON stays out of the latency.
        std::string text = body(d, n);
        auto at = Clock::now();
        auto reply = client.Post("/functions/v1/desktop-pair", headers, text, "application/json");
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
        if (!reply || reply->status != 200)
          ++failed;
        else if (way.keep_accepted)
          kept.emplace_back(std::move(text), reply->body);
      }
      std::lock_guard guard(lock);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
      for (auto& k : kept) out.accepted.push_back(std::move(k));
    });
  }
  for (auto& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  std::sort(latencies.begin(), latencies.end());
  out.failed = failed;
  out.answered = static_cast<long>(latencies.size());
  // With no desks or no time there is nothing to index below, and the figures stay at zero.
  if (latencies.empty()) return out;
  out.per_second = static_cast<double>(latencies.size()) / elapsed;
  // Taken by position in the sorted list: of 200 latencies, p50 is the one at index 100 and p99
  // the one at index 198.
  out.p50_ms = latencies[latencies.size() / 2];
  out.p99_ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  return out;
}

void print(const char* name, const Figures& figures) {
  // The column widths repeat those of the header row in main; change them together.
  std::printf("| %-22s | %9.0f | %8.2f | %8.2f | %6ld |\n", name, figures.per_second, figures.p50_ms,
              figures.p99_ms, figures.failed);
}

// A file holding `count` pages of about 900 characters, two a day on the
// days before 2026-01-01, put in as an import would.
void fill(const fs::path& db, int count) {
  using namespace std::chrono;
  // Closed again when fill returns, which in start_filled is before the service opens the same
  // file.
  Store store(db);
  std::string words(900, 'w');
  store.in_one_transaction([&] {
    for (int i = 0; i < count; ++i) {
      // Integer division puts two pages on a day: i = 0 and 1 give 2025-12-31, 2 and 3 give
      // 2025-12-30. With 10,000 pages the last, i = 9,999, goes 5,000 days back to 2012-04-24.
      year_month_day day{sys_days{2026y / January / 1} - days{1 + i / 2}};
      char key[16];
      std::snprintf(key, sizeof key, "%04d-%02u-%02u", static_cast<int>(day.year()),
                    static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
      std::string id = "filled-" + std::to_string(i);
      // The 900 repeats the length of words above.
      store.add_imported_page({id, id, "a page", words, key, 900, i});
    }
  });
}

// Gets a code by running the binary's code command on the file the running service uses, then
// claims it over HTTP at that service's port. The token returned is what the state and save bodies
// carry, so both the file and the port must belong to the same service.
std::string pair(const std::string& binary, const fs::path& db, int port) {
  std::string code = run("'" + binary + "' code --db '" + db.string() + "'");
  httplib::Client client("127.0.0.1", port);
  auto claimed = client.Post(
      "/functions/v1/desktop-pair", {{"apikey", key}, {"Authorization", "Bearer " + key}},
      nlohmann::json{{"action", "claim"}, {"code", code}, {"device_name", "bench"}}.dump(),
      "application/json");
  if (!claimed || claimed->status != 200) throw std::runtime_error("could not pair");
  return nlohmann::json::parse(claimed->body)["token"];
}

// Sorts its own copy. For an even count it takes the upper of the two middle values: of 200, the
// one at index 100. No values give 0.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The median of `times` requests one after another on one connection
// (kept alive or new each time), leaving out the first.
template <typename Send>
double one_by_one(int port, bool keep_alive, int times, Send send) {
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(keep_alive);
  // The client's own small writes go out at once: what is left is the
  // service's part.
  client.set_tcp_nodelay(true);
  client.set_read_timeout(60, 0);
  std::vector<double> took;
  // Sends times + 1 requests, since n = 0 goes untimed: it opens the connection and meets cold
  // caches. For 200 that is n = 0 to 200. The time covers all of send, including any body it
  // builds.
  for (int n = 0; n <= times; ++n) {
    auto at = Clock::now();
    if (!send(client, n)) throw std::runtime_error("a request failed");
    if (n > 0) took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
  }
  return median(took);
}

const char* verdict(bool met) { return met ? "met" : "missed"; }

// One file at a size: its service, a pairing and the reading page's address.
struct Filled {
  Service service;
  std::string token, journal;
};

// The order matters: the file is filled before the service starts, and the service must be
// listening before pair can claim a code from it.
Filled start_filled(const std::string& binary, const fs::path& db, int pages) {
  fill(db, pages);
  Filled out{start(binary, db, false), "", ""};
  out.token = pair(binary, db, out.service.port);
  std::string address = run("'" + binary + "' journal --db '" + db.string() + "'");
  out.journal = address.substr(address.find("/journal/"));
  return out;
}

// Measures a small and a large file through services of their own, first one request at a time,
// then with all desks saving into the large one, and finally compares the replies with what the
// file holds.
void scale(const std::string& binary, const fs::path& dir, int desks, double seconds) {
  Filled small = start_filled(binary, dir / "ten.sqlite", 10);
  Filled large = start_filled(binary, dir / "ten-thousand.sqlite", 10000);
  const httplib::Headers headers = {{"apikey", key}, {"Authorization", "Bearer " + key}};
  auto state = [&](const Filled& file) {
    std::string body = nlohmann::json{{"action", "state"}, {"token", file.token}}.dump();
    // The body is copied into the returned function because it is a local here; headers belongs to
    // scale and outlives the calls, so a reference will do.
    return [body, &headers](httplib::Client& client, int) {
      auto reply = client.Post("/functions/v1/desktop-pair", headers, body, "application/json");
      return reply && reply->status == 200;
    };
  };
  auto first_screen = [&](const Filled& file) {
    std::string path = file.journal + "pages.json";
    return [path](httplib::Client& client, int) {
      auto reply = client.Get(path);
      return reply && reply->status == 200;
    };
  };
  std::string words(900, 'w');
  auto save = [&](const Filled& file, std::string prefix) {
    // Holds the Filled by reference, so small and large must stay alive while the returned
    // function is in use. The prefix and n make the client_id, such as "kept-17", and separate
    // prefixes keep the runs from sharing ids.
    return [&file, &headers, &words, prefix](httplib::Client& client, int n) {
      std::string body = nlohmann::json{
          {"action", "save"},
          {"token", file.token},
          {"client_id", prefix + std::to_string(n)},
          {"title", "a page"},
          {"body", words}}.dump();
      auto reply = client.Post("/functions/v1/desktop-pair", headers, body, "application/json");
      return reply && reply->status == 200;
    };
  };

  constexpr int times = 200;
  double state_small = one_by_one(small.service.port, true, times, state(small));
  double state_large = one_by_one(large.service.port, true, times, state(large));
  double screen_small = one_by_one(small.service.port, true, 40, first_screen(small));
  double screen_large = one_by_one(large.service.port, true, 40, first_screen(large));
  // The large file's state was already timed on a kept-alive connection, so that figure serves
  // here too.
  double kept_state = state_large;
  double fresh_state = one_by_one(large.service.port, false, times, state(large));
  // The saves come after the state and pages.json timings, so those are taken on the file as fill
  // left it, before any of these are added.
  double kept_save = one_by_one(large.service.port, true, times, save(large, "kept-"));
  double fresh_save = one_by_one(large.service.port, false, times, save(large, "fresh-"));

  std::string token = large.token;
  Figures saving = measure(large.service.port, desks, seconds,
                           [&](int desk, long n) {
                             // Called from all the desk threads at once, which works without a
                             // lock because it only reads token and words. Desk and number make
                             // each client_id distinct, such as "desk-3-17", so the check below
                             // can match a save to its page.
                             return nlohmann::json{
                                 {"action", "save"},
                                 {"token", token},
                                 {"client_id", "desk-" + std::to_string(desk) + "-" + std::to_string(n)},
                                 {"title", "a page"},
                                 {"body", words}}
                                 .dump();
                           },
                           {.keep_alive = true, .keep_accepted = true});
  stop(small.service);
  stop(large.service);

  // Every save answered 200 is in the file, under the entry id it was given.
  std::map<std::string, std::string> stored;
  // Read once the service has exited, so nothing is still writing to the file.
  for (const PageSummary& page : Store(dir / "ten-thousand.sqlite").pages())
    stored[page.client_id] = page.entry_id;
  long missing = 0;
  for (const auto& [request, reply] : saving.accepted) {
    auto client_id = nlohmann::json::parse(request)["client_id"].get<std::string>();
    // A reply with no entry_id gives an empty string, which then fails to match the stored id. A
    // save counts as missing if its client_id isn't in the file or if it is there under another
    // entry id.
    auto entry_id = nlohmann::json::parse(reply).value("entry_id", "");
    auto found = stored.find(client_id);
    if (found == stored.end() || found->second != entry_id) ++missing;
  }

  // A base of zero gives 0 instead of a division by zero. Otherwise 3 ms against 2 ms is 1.5,
  // which still meets a goal of at most 1.5.
  auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
  double state_ratio = ratio(state_large, state_small);
  double screen_ratio = ratio(screen_large, screen_small);
  std::printf(
      "\nservice as pages accumulate (medians of %d requests one after another on a kept-alive "
      "connection; pages.json: of 40)\n\n",
      times);
  std::printf("| figure | at 10 pages | at 10,000 pages | ratio | goal |\n|---|---:|---:|---:|---|\n");
  std::printf("| state | %.2f ms | %.2f ms | %.2fx | at most 1.5x: %s |\n", state_small, state_large,
              state_ratio, verdict(state_ratio <= 1.5));
  std::printf(
      "| pages.json (the reading page's first screen) | %.2f ms | %.2f ms | %.2fx | at most 1.5x: %s |\n",
      screen_small, screen_large, screen_ratio, verdict(screen_ratio <= 1.5));
  std::printf(
      "\n| at 10,000 pages | kept-alive connection | new connection each | goal |\n|---|---:|---:|---|\n");
  // Without TCP_NODELAY a kept-alive request waits for the client's delayed
  // ACK (about 40 ms); a new connection never does.
  std::printf(
      "| state | %.2f ms | %.2f ms | no 40 ms wait (kept-alive at most 1.2x a new connection): %s |\n",
      kept_state, fresh_state, verdict(kept_state <= 1.2 * fresh_state));
  std::printf(
      "| save | %.2f ms | %.2f ms | no 40 ms wait (kept-alive at most 1.2x a new connection): %s |\n",
      kept_save, fresh_save, verdict(kept_save <= 1.2 * fresh_save));
  std::printf(
      "\n| %d desks saving at once for %.0f s, kept-alive, into 10,000 pages | value | goal "
      "|\n|---|---:|---|\n",
      desks, seconds);
  std::printf("| saves answered | %ld (%.0f a second) | |\n", saving.answered, saving.per_second);
  std::printf("| p50 | %.1f ms | |\n", saving.p50_ms);
  std::printf("| p99 | %.1f ms | under 1000 ms: %s |\n", saving.p99_ms, verdict(saving.p99_ms < 1000));
  std::printf("| failed (not answered 200) | %ld | none: %s |\n", saving.failed,
              verdict(saving.failed == 0));
  std::printf("| answered 200 but not in the file | %ld | none: %s |\n", missing, verdict(missing == 0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: service_load SERVICE_BINARY [DESKS] [SECONDS]\n";
    return 2;
  }
  std::string binary = argv[1];
  int desks = argc > 2 ? std::atoi(argv[2]) : 100;
  double seconds = argc > 3 ? std::atof(argv[3]) : 5;
  // Set before the first start because an ignored signal stays ignored across fork and exec. Here
  // and, unless it sets its own handling, in the service, writing to a closed pipe or socket then
  // returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  // The process id keeps the files of runs going on at the same time apart.
  fs::path dir = fs::temp_directory_path() / ("service-load-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path db = dir / "service.sqlite";
  Service real = start(binary, db, false);
  // Not paired: it is sent the same bodies as the real service, with the real one's token, and
  // answers with its fixed reply.
  Service floor = start(binary, dir / "floor.sqlite", true);

  std::string code = run("'" + binary + "' code --db '" + db.string() + "'");
  httplib::Client client("127.0.0.1", real.port);
  auto claimed = client.Post(
      "/functions/v1/desktop-pair", {{"apikey", key}, {"Authorization", "Bearer " + key}},
      nlohmann::json{{"action", "claim"}, {"code", code}, {"device_name", "bench"}}.dump(),
      "application/json");
  if (!claimed || claimed->status != 200) {
    std::cerr << "service_load: could not pair\n";
    // Both children have to be ended on this path too, or they would outlive the benchmark.
    stop(real);
    stop(floor);
    return 1;
  }
  std::string token = nlohmann::json::parse(claimed->body)["token"];

  std::string state = nlohmann::json{{"action", "state"}, {"token", token}}.dump();
  std::string words(900, 'w');
  auto save = [&](const std::string& prefix) {
    // The prefix is copied into the returned function; token and words are locals of main and are
    // used by reference. Desk 7's request 42 with "page-" gets the client_id "page-7-42".
    return [&, prefix](int desk, long n) {
      return nlohmann::json{{"action", "save"},
                            {"token", token},
                            {"client_id", prefix + std::to_string(desk) + "-" + std::to_string(n)},
                            {"title", "a page"},
                            {"body", words}}
          .dump();
    };
  };

  std::printf(
      "service under %d desks at once, %.0f s each (failed: not answered 200; a new connection each "
      "request)\n\n",
      desks, seconds);
  std::printf("| %-22s | %9s | %8s | %8s | %6s |\n", "endpoint", "req/s", "p50 ms", "p99 ms", "failed");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(24, '-').c_str(), std::string(11, '-').c_str(),
              std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(8, '-').c_str());
  // The loads run one after another, each endpoint straight after its own floor, so they don't
  // compete and a pair is measured under similar conditions.
  print("fixed reply (state)", measure(floor.port, desks, seconds, [&](int, long) { return state; }));
  print("state", measure(real.port, desks, seconds, [&](int, long) { return state; }));
  print("fixed reply (save)", measure(floor.port, desks, seconds, save("floor-")));
  print("save", measure(real.port, desks, seconds, save("page-")));

  // Ended before scale starts two services of its own, so that these take no machine time from its
  // figures.
  stop(real);
  stop(floor);
  scale(binary, dir, desks, seconds);
  fs::remove_all(dir);
  return 0;
}
