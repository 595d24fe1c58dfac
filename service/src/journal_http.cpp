#include "journal_http.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "companion_http.h"
#include "day_keys.h"
#include "journal_files.h"
#include "journal_secret.h"
#include "json_text.h"
#include "store.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t screen_limit = 20;  // pages in a screen unless the page asks otherwise
constexpr std::int64_t most_limit = 100;
constexpr std::int64_t found_limit = 200;
constexpr int strip_length = 56;
constexpr std::int64_t on_this_day_limit = 50;

// Nothing from elsewhere, nothing inline: the page's own script, style,
// fonts, photos and data only.
constexpr const char* content_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
    "connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

void guard(httplib::Response& res) {
  res.set_header("Content-Security-Policy", content_policy);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("Cache-Control", "no-store");
  res.set_header("Cross-Origin-Resource-Policy", "same-origin");
}

void nothing_here(httplib::Response& res) {
  res.status = 404;
  res.set_content(R"({"error":"there is nothing here."})", "application/json");
}

std::string_view type_of(std::string_view path) {
  auto ends = [&](std::string_view tail) { return path.ends_with(tail); };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".png")) return "image/png";
  if (ends(".ttf")) return "font/ttf";
  if (ends(".otf")) return "font/otf";
  if (ends(".txt")) return "text/plain; charset=utf-8";
  return "application/octet-stream";
}

// The day `back` days before a day key, as calendar days (no time zones).
std::string day_before(const std::string& day, int back) {
  using namespace std::chrono;
  year_month_day at{year{std::stoi(day.substr(0, 4))},
                    month{static_cast<unsigned>(std::stoi(day.substr(5, 2)))},
                    std::chrono::day{static_cast<unsigned>(std::stoi(day.substr(8, 2)))}};
  year_month_day then{sys_days{at} - days{back}};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", static_cast<int>(then.year()),
                static_cast<unsigned>(then.month()), static_cast<unsigned>(then.day()));
  return out;
}

void send_text(httplib::Response& res, std::string text, int status) {
  res.status = status;
  res.body = std::move(text);
  res.set_header("Content-Type", "application/json");
}

void send(httplib::Response& res, const nlohmann::ordered_json& body, int status = 200) {
  // Titles and bodies are people's words: keep anything that is not valid
  // UTF-8 readable instead of failing the whole list.
  send_text(res, json_text(body), status);
}

// A list's reply, its members written out as they come: the pages carry
// whole bodies, which a tree of values first would copy and free again.
class ListReply {
 public:
  void add(std::string_view name, const nlohmann::ordered_json& value) {
    key(name);
    append_json(out_, value);
  }
  // The pages as the page reads them; their days join `days`, whose words go out with them.
  void add_pages(std::string_view name, const std::vector<JournalPage>& pages,
                 std::vector<std::string>& days) {
    key(name);
    out_ += '[';
    for (const auto& page : pages) {
      if (&page != &pages.front()) out_ += ',';
      out_ += R"({"id":)";
      append_json_string(out_, page.entry_id);
      out_ += R"(,"day":)";
      append_json_string(out_, page.day_key);
      out_ += R"(,"title":)";
      append_json_string(out_, page.title);
      out_ += R"(,"body":)";
      append_json_string(out_, page.body);
      out_ += R"(,"photos":[)";
      for (std::size_t n = 0; n < page.photo_ids.size(); ++n)
        out_ += (n ? ",\"photo/" : "\"photo/") + std::to_string(page.photo_ids[n]) + ".jpg\"";
      out_ += "]}";
      days.push_back(page.day_key);
    }
    out_ += ']';
  }
  // The words of these days, and of every day from `from` to `to` when given.
  void add_words(Store& store, std::vector<std::string> days, const std::string& from = "",
                 const std::string& to = "") {
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    add("words", store.words_on_days(std::move(days), from, to));
  }
  void send(httplib::Response& res) {
    if (out_.empty()) out_ = "{";
    send_text(res, std::move(out_) + "}", 200);
  }

 private:
  void key(std::string_view name) {
    out_ += out_.empty() ? '{' : ',';
    append_json_string(out_, name);
    out_ += ':';
  }
  std::string out_;
};

void send_error(httplib::Response& res, int status, const std::string& text) {
  send(res, {{"error", text}}, status);
}

// Reads a whole number of digits only.
bool whole_number(std::string_view digits, std::int64_t& out) {
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return !digits.empty() && error == std::errc() && end == digits.data() + digits.size() && out >= 0 &&
         digits.front() != '-';
}

// "DAY.WRITTEN.ID", the last page a screen showed.
std::string cursor_of(const JournalPage& page) {
  return page.day_key + "." + std::to_string(page.created_at) + "." + std::to_string(page.id);
}

std::optional<PageCursor> read_cursor(std::string_view text) {
  auto first = text.find('.');
  auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  PageCursor cursor{std::string(text.substr(0, first)), 0, 0};
  if (!is_day_key(cursor.day_key) ||
      !whole_number(text.substr(first + 1, second - first - 1), cursor.created_at) ||
      !whole_number(text.substr(second + 1), cursor.id))
    return std::nullopt;
  return cursor;
}

void serve_pages(Store& store, const httplib::Request& req, httplib::Response& res) {
  std::int64_t limit = screen_limit;
  if (req.has_param("limit")) {
    if (!whole_number(req.get_param_value("limit"), limit) || limit < 1 || limit > most_limit)
      return send_error(res, 400, "limit must be a whole number from 1 to 100.");
  }
  std::optional<PageCursor> after;
  if (req.has_param("cursor")) {
    after = read_cursor(req.get_param_value("cursor"));
    if (!after) return send_error(res, 400, "the cursor is not valid.");
  }
  ListReply reply;
  std::vector<std::string> days;
  // The first screen carries what sits above the list: the eight-week
  // strip ending today, with its words.
  std::string today, strip_start;
  if (!after) {
    today = store.fixed_today().value_or(local_day_key());
    strip_start = day_before(today, strip_length - 1);
    reply.add("today", today);
    // The strip's days written, not every day of the years before it.
    reply.add("day_count", store.day_tally().day_count);
    reply.add("days", store.written_days(strip_start));
    reply.add_pages("on_this_day", store.pages_on_this_day(today, on_this_day_limit), days);
  }
  // One more than asked says whether there is a next screen.
  auto pages = store.pages_after(after, limit + 1);
  bool more = static_cast<std::int64_t>(pages.size()) > limit;
  if (more) pages.pop_back();
  reply.add_pages("pages", pages, days);
  reply.add("next", more ? nlohmann::ordered_json(cursor_of(pages.back())) : nullptr);
  reply.add_words(store, std::move(days), strip_start, today);
  reply.send(res);
}

void serve_journal(const fs::path& db, std::string_view rest, const httplib::Request& req,
                   httplib::Response& res) {
  if (rest == "pages.json") {
    Store store(db);
    // One snapshot: the list, the strip and the words agree, and the
    // file's locks are taken once, not for each page's photos.
    return store.reading([&] { serve_pages(store, req, res); });
  }
  if (rest == "search.json") {
    Store store(db);
    ListReply reply;
    std::vector<std::string> days;
    reply.add_pages("pages", store.search_pages(req.get_param_value("q"), found_limit), days);
    reply.add_words(store, std::move(days));
    return reply.send(res);
  }
  if (rest == "companion.json") {
    Store store(db);
    return send(res, companion_state(store));
  }
  if (rest.starts_with("photo/") && rest.ends_with(".jpg")) {
    std::int64_t id = 0;
    if (!whole_number(rest.substr(6, rest.size() - 10), id)) return nothing_here(res);
    auto jpeg = Store(db).photo(id);
    if (!jpeg) return nothing_here(res);
    return res.set_content(*jpeg, "image/jpeg");
  }
  std::string_view file = rest.empty() ? "index.html" : rest;
  const EmbeddedFile* files = journal_files();
  for (std::size_t i = 0; i < journal_file_count(); ++i) {
    if (files[i].path == file) {
      return res.set_content(std::string(files[i].bytes), std::string(type_of(file)));
    }
  }
  nothing_here(res);
}

void change_journal(const fs::path& db, std::string_view rest, const httplib::Request& req,
                    httplib::Response& res) {
  auto type = change_content_type(rest);
  if (!type) return nothing_here(res);
  if (auto refused = refuse_foreign(req, *type)) return send(res, refused->body, refused->status);
  Store store(db);
  auto reply = companion_change(store, rest, req, static_cast<std::int64_t>(std::time(nullptr)));
  if (!reply) return nothing_here(res);
  send(res, reply->body, reply->status);
}

using JournalHandler = void (*)(const fs::path&, std::string_view, const httplib::Request&,
                                httplib::Response&);

void handle(const fs::path& db, const httplib::Request& req, httplib::Response& res, JournalHandler serve) {
  guard(res);
  // /journal/<secret>/<rest>; a secret that is missing or wrong looks like
  // any other unknown address.
  std::string_view path = req.path;
  path.remove_prefix(journal_prefix.size());
  if (!path.starts_with("/")) return nothing_here(res);
  path.remove_prefix(1);
  auto slash = path.find('/');
  std::string_view given = path.substr(0, slash);
  auto secret = read_journal_secret(db);
  if (!secret || !same_journal_secret(given, *secret)) return nothing_here(res);
  if (slash == std::string_view::npos) {
    if (serve != serve_journal) return nothing_here(res);
    res.status = 308;
    res.set_header("Location", "/journal/" + std::string(given) + "/");
    return;
  }
  serve(db, path.substr(slash + 1), req, res);
}

}  // namespace

bool is_journal_path(std::string_view path) {
  return path == journal_prefix || (path.starts_with(journal_prefix) && path[journal_prefix.size()] == '/');
}

std::string journal_address(int port, const std::string& secret) {
  return "http://127.0.0.1:" + std::to_string(port) + "/journal/" + secret + "/";
}

void add_journal_routes(httplib::Server& server, const fs::path& db) {
  server.Get(R"(/journal(/.*)?)", [db](const httplib::Request& req, httplib::Response& res) {
    handle(db, req, res, serve_journal);
  });
  server.Post(R"(/journal(/.*)?)", [db](const httplib::Request& req, httplib::Response& res) {
    handle(db, req, res, change_journal);
  });
}
