// The companion page's first screen (pages.json as the page first asks for
// it: the strip, "on this day" and the newest screen of pages) at 10 and at
// 10,000 pages, over real HTTP to the service's own journal routes.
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

void measure(int pages, int requests) {
  fs::path dir = fs::temp_directory_path() /
                 ("journal-screen-" + std::to_string(getpid()) + "-" + std::to_string(pages));
  fs::create_directories(dir);
  fs::path db = dir / "service.sqlite";
  fill(db, pages);
  std::string first = "/journal/" + journal_secret(db) + "/pages.json?limit=20";

  httplib::Server server;
  add_journal_routes(server, db);
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  httplib::Client client("127.0.0.1", port);
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (int i = 0; i < requests + 3; ++i) {
    auto start = Clock::now();
    auto reply = client.Get(first);
    double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!reply || reply->status != 200) {
      std::fprintf(stderr, "journal_screen: the first screen failed\n");
      std::exit(1);
    }
    bytes = reply->body.size();
    if (i >= 3) ms.push_back(took);  // the first few warm the caches
  }
  server.stop();
  serving.join();
  fs::remove_all(dir);
  std::sort(ms.begin(), ms.end());
  std::printf("| first screen at %d pages | %.1f ms median, %.1f ms at the 90th percentile | %.1f KiB |\n",
              pages, ms[ms.size() / 2], ms[ms.size() * 9 / 10], static_cast<double>(bytes) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  int requests = argc > 1 ? std::atoi(argv[1]) : 50;
  if (requests < 1) requests = 50;
  std::printf("| companion page | time | size |\n|---|---|---|\n");
  for (int pages : {10, 10000}) measure(pages, requests);
  return 0;
}
