// The local pairing service under many desks: requests a second and the
// 99th-percentile latency of `state` and `save`, each beside the same
// endpoint answering a fixed reply (serve --fixed-reply), the HTTP layer's
// own floor, measured in the same run.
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
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string key = "bench_key_not_a_secret";

struct Service {
  pid_t pid = -1;
  int port = 0;
};

// Forks the service with its standard output on a pipe and blocks until it has printed one line,
// which must hold "listening on" and end in a colon and the port. Port 0 leaves the choice to the
// system, so two services can run side by side; a line ending in ":43121" gives port 43121. The
// caller owns the process and must pass the result to stop.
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
    // These pointers go into the strings of args, so they are taken only after the last push_back:
    // a reallocation would move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent; the parent then reads end of file and throws.
    _exit(127);
  }
  // The parent's copy of the write end must go before reading, or a child that died early would
  // never produce end of file and the read would hang.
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

// Waiting after the signal reaps the child and ensures it has exited before main deletes the
// directory its database is in.
void stop(const Service& service) {
  kill(service.pid, SIGTERM);
  waitpid(service.pid, nullptr, 0);
}

// Runs the command through the shell and returns its standard output without trailing newlines, so
// that a printed code can go straight into a request. A pipe that cannot be opened gives an empty
// string.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A failed request still counts towards the rate and the percentiles; read those figures together
// with failed.
struct Figures {
  double per_second = 0, p50_ms = 0, p99_ms = 0;
  long failed = 0;
};

// `desks` clients at once for `seconds`, each sending the next body as soon
// as the last one is answered.
template <typename Body>
Figures measure(int port, int desks, double seconds, Body body) {
  // Each thread collects its own latencies and takes this lock once, at the end, so the clients do
  // not contend with each other while measuring. body is shared by all the threads and called
  // concurrently, so it must not change state.
  std::mutex lock;
  std::vector<double> latencies;
  std::atomic<long> failed = 0;
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  auto started = Clock::now();
  std::vector<std::thread> threads;
  for (int d = 0; d < desks; ++d) {
    threads.emplace_back([&, d] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60, 0);
      httplib::Headers headers = {{"apikey", key}, {"Authorization", "Bearer " + key}};
      std::vector<double> mine;
      for (long n = 0; Clock::now() < until; ++n) {
        // The body is built before the clock is read, which keeps JSON formatting out of the
        // latency, though not out of the request rate.
        std::string text = body(d, n);
        auto at = Clock::now();
        auto reply = client.Post("/functions/v1/desktop-pair", headers, text, "application/json");
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - at).count());
        if (!reply || reply->status != 200) ++failed;
      }
      std::lock_guard guard(lock);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  for (auto& t : threads) t.join();
  // Taken after the joins: a request begun just before the deadline is still finished and counted,
  // so the rate divides by the time really spent, not by the seconds asked for.
  double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  std::sort(latencies.begin(), latencies.end());
  Figures out;
  out.failed = failed;
  // No samples, as with zero desks or zero seconds: the figures stay zero and the indexing below
  // is not reached.
  if (latencies.empty()) return out;
  out.per_second = static_cast<double>(latencies.size()) / elapsed;
  out.p50_ms = latencies[latencies.size() / 2];
  // Integer arithmetic on the sorted list: 250 samples give index 247, the 248th smallest. A
  // single sample gives index 0.
  out.p99_ms = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  return out;
}

void print(const char* name, const Figures& figures) {
  std::printf("| %-22s | %9.0f | %8.2f | %8.2f | %6ld |\n", name, figures.per_second, figures.p50_ms,
              figures.p99_ms, figures.failed);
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
  // An ignored signal stays ignored across execv, so the services inherit this too: start closes
  // the reading end of their output after the first line, and a later write there fails with an
  // error instead of killing them.
  signal(SIGPIPE, SIG_IGN);

  // The process id keeps the databases of simultaneous runs apart.
  fs::path dir = fs::temp_directory_path() / ("service-load-" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path db = dir / "service.sqlite";
  Service real = start(binary, db, false);
  Service floor = start(binary, dir / "floor.sqlite", true);

  // The code command opens the same database file as the running service, which is how the claim
  // below can find the code. Single quotes keep spaces in the paths from splitting the shell
  // command.
  std::string code = run("'" + binary + "' code --db '" + db.string() + "'");
  httplib::Client client("127.0.0.1", real.port);
  auto claimed = client.Post(
      "/functions/v1/desktop-pair", {{"apikey", key}, {"Authorization", "Bearer " + key}},
      nlohmann::json{{"action", "claim"}, {"code", code}, {"device_name", "bench"}}.dump(),
      "application/json");
  if (!claimed || claimed->status != 200) {
    std::cerr << "service_load: could not pair\n";
    stop(real);
    stop(floor);
    return 1;
  }
  std::string token = nlohmann::json::parse(claimed->body)["token"];

  std::string state = nlohmann::json{{"action", "state"}, {"token", token}}.dump();
  std::string words(900, 'w');
  // Returns a body maker for measure. The prefix is captured by value because the parameter is
  // gone once save returns; token and words outlive each run. Desk 7's request 42 gets the
  // client_id "page-7-42", so no two saves of a run share one.
  auto save = [&](const std::string& prefix) {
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
  // The runs go one after another, so each endpoint has the machine's load to itself, with its
  // floor measured just before it.
  print("fixed reply (state)", measure(floor.port, desks, seconds, [&](int, long) { return state; }));
  print("state", measure(real.port, desks, seconds, [&](int, long) { return state; }));
  print("fixed reply (save)", measure(floor.port, desks, seconds, save("floor-")));
  print("save", measure(real.port, desks, seconds, save("page-")));

  stop(real);
  stop(floor);
  fs::remove_all(dir);
  return 0;
}
