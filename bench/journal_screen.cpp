// The companion page's first screen (pages.json as the page first asks for
// it: the strip, "on this day" and the newest screen of pages) at 10 and at
// 10,000 pages, over real HTTP to the service's own journal routes, a
// request to each in turn.
//
//   journal_screen [REQUESTS]
#include <httplib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "journal_http.h"
#include "journal_secret.h"
#include "store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Pages spread over the days before 2026-12-31, a few a day, a paragraph each.
void fill(const fs::path& db, int pages) {
  Store store(db);
  std::string body;
  for (int w = 0; w < 150; ++w) body += "word" + std::to_string(w % 17) + (w % 12 == 11 ? ".\n" : " ");
  for (int n = 0; n < pages; ++n) {
    int back = n / 3;
    auto day = std::chrono::sys_days{std::chrono::year{2026} / 12 / 31} - std::chrono::days{back};
    std::chrono::year_month_day ymd{day};
    char key[16];
    std::snprintf(key, sizeof key, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    store.save_page(1, "client-" + std::to_string(n), "entry-" + std::to_string(n),
                    "page " + std::to_string(n), body, static_cast<std::int64_t>(body.size()), key,
                    1'700'000'000 + n);
  }
  store.fix_today("2026-12-31");
}

// One file at a size, served by the journal routes on a port of its own.
struct Screen {
  explicit Screen(int count) : pages(count) {}
  int pages;
  fs::path dir;
  std::string first;
  httplib::Server server;
  std::thread serving;
  int port = 0;
  std::vector<double> ms;
  std::size_t bytes = 0;
};

void open_screen(Screen& screen) {
  screen.dir = fs::temp_directory_path() /
               ("journal-screen-" + std::to_string(getpid()) + "-" + std::to_string(screen.pages));
  fs::create_directories(screen.dir);
  fs::path db = screen.dir / "service.sqlite";
  fill(db, screen.pages);
  screen.first = "/journal/" + journal_secret(db) + "/pages.json?limit=20";
  add_journal_routes(screen.server, db);
  screen.port = screen.server.bind_to_any_port("127.0.0.1");
  screen.serving = std::thread([&screen] { screen.server.listen_after_bind(); });
}

void ask(Screen& screen, bool counted) {
  httplib::Client client("127.0.0.1", screen.port);
  auto start = Clock::now();
  auto reply = client.Get(screen.first);
  double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!reply || reply->status != 200) {
    std::fprintf(stderr, "journal_screen: the first screen failed\n");
    std::exit(1);
  }
  screen.bytes = reply->body.size();
  if (counted) screen.ms.push_back(took);
}

// The median, after printing its row.
double report(Screen& screen) {
  screen.server.stop();
  screen.serving.join();
  fs::remove_all(screen.dir);
  auto& ms = screen.ms;
  std::sort(ms.begin(), ms.end());
  std::printf("| first screen at %d pages | %.2f ms median, %.2f ms at the 90th percentile | %.1f KiB |\n",
              screen.pages, ms[ms.size() / 2], ms[ms.size() * 9 / 10],
              static_cast<double>(screen.bytes) / 1024);
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int requests = argc > 1 ? std::atoi(argv[1]) : 50;
  if (requests < 1) requests = 50;
  std::printf("| companion page | time | size |\n|---|---|---|\n");
  Screen few(10), many(10000);
  open_screen(few);
  open_screen(many);
  // Turn about, so that whatever else the machine does weighs on both alike;
  // the first few warm the caches.
  for (int i = 0; i < requests + 3; ++i) {
    ask(few, i >= 3);
    ask(many, i >= 3);
  }
  double at_few = report(few);
  double ratio = report(many) / at_few;
  std::printf("\n10,000 pages against 10: %.2fx (goal: at most 1.5x: %s)\n", ratio,
              ratio <= 1.5 ? "met" : "missed");
  return 0;
}
