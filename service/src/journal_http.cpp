#include "journal_http.h"

#include <httplib.h>

#include <charconv>
#include <ctime>
#include <nlohmann/json.hpp>

#include "day_keys.h"
#include "journal_files.h"
#include "journal_secret.h"
#include "store.h"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t newest_limit = 500;
constexpr std::int64_t found_limit = 200;
constexpr std::int64_t on_this_day_limit = 50;

// Nothing from elsewhere, nothing inline: the page's own script, style,
// photos and data only.
constexpr const char* content_policy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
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
  return "application/octet-stream";
}

nlohmann::ordered_json page_json(const JournalPage& page) {
  nlohmann::ordered_json photos = nlohmann::ordered_json::array();
  for (auto id : page.photo_ids) photos.push_back("photo/" + std::to_string(id) + ".jpg");
  return {{"id", page.entry_id},
          {"day", page.day_key},
          {"title", page.title},
          {"body", page.body},
          {"photos", photos}};
}

nlohmann::ordered_json pages_json(const std::vector<JournalPage>& pages) {
  auto out = nlohmann::ordered_json::array();
  for (const auto& page : pages) out.push_back(page_json(page));
  return out;
}

void send(httplib::Response& res, const nlohmann::ordered_json& body) {
  // Titles and bodies are people's words: keep anything that is not valid
  // UTF-8 readable instead of failing the whole list.
  res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void serve_journal(const fs::path& db, std::string_view rest, const httplib::Request& req,
                   httplib::Response& res) {
  if (rest == "pages.json") {
    Store store(db);
    std::string today = store.fixed_today().value_or(local_day_key());
    nlohmann::ordered_json body = {
        {"today", today},
        {"days", store.written_days()},
        {"pages", pages_json(store.newest_pages(newest_limit))},
        {"on_this_day", pages_json(store.pages_on_this_day(today, on_this_day_limit))}};
    return send(res, body);
  }
  if (rest == "search.json") {
    std::string words = req.get_param_value("q");
    return send(res, {{"pages", pages_json(Store(db).search_pages(words, found_limit))}});
  }
  if (rest.starts_with("photo/") && rest.ends_with(".jpg")) {
    std::string_view digits = rest.substr(6, rest.size() - 10);
    std::int64_t id = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
      return nothing_here(res);
    auto jpeg = Store(db).photo(id);
    if (!jpeg) return nothing_here(res);
    return res.set_content(std::move(*jpeg), "image/jpeg");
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

void handle(const fs::path& db, const httplib::Request& req, httplib::Response& res) {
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
    res.status = 308;
    res.set_header("Location", "/journal/" + std::string(given) + "/");
    return;
  }
  serve_journal(db, path.substr(slash + 1), req, res);
}

}  // namespace

bool is_journal_path(std::string_view path) {
  return path == journal_prefix || (path.starts_with(journal_prefix) && path[journal_prefix.size()] == '/');
}

std::string journal_address(int port, const std::string& secret) {
  return "http://127.0.0.1:" + std::to_string(port) + "/journal/" + secret + "/";
}

void add_journal_routes(httplib::Server& server, const fs::path& db) {
  auto handler = [db](const httplib::Request& req, httplib::Response& res) { handle(db, req, res); };
  server.Get(R"(/journal(/.*)?)", handler);
}
