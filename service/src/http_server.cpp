#include "http_server.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>

#include "actions.h"
#include "connection_reset.h"
#include "cors.h"
#include "journal_http.h"
#include "journal_secret.h"
#include "socket_activation.h"
#include "store.h"

namespace {

// The library's server, able to take a socket that was bound for it.
class Listener : public httplib::Server {
 public:
  void adopt(int fd) { svr_sock_ = fd; }
};

void send_json(httplib::Response& res, int status, const nlohmann::ordered_json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& text) {
  send_json(res, status, nlohmann::ordered_json{{"error", text}});
}

// Compares without stopping at the first difference, so the time taken says
// nothing about how much of a guessed key was right.
bool same_secret(const std::string& given, const std::string& expected) {
  if (expected.empty()) return false;
  unsigned char diff = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ expected[i % expected.size()]);
  return diff == 0;
}

bool has_api_key(const httplib::Request& req, const std::string& key) {
  return same_secret(req.get_header_value("apikey"), key) &&
         same_secret(req.get_header_value("Authorization"), "Bearer " + key);
}

// Set when the service is asked to stop: held-back replies end at once
// instead of keeping the server (and whoever stops it) waiting.
std::mutex stop_mutex;
std::condition_variable stop_signal;
bool stopping = false;

void announce_stop() {
  {
    std::lock_guard lock(stop_mutex);
    stopping = true;
  }
  stop_signal.notify_all();
}

// Set once SQLite finds the file damaged. From then on nothing is read from
// or written to it: a save accepted into a file nothing can read would be
// a page lost while the app believes it kept.
std::mutex damage_mutex;
std::string damage;  // what was found; empty while the file is sound

constexpr const char* damaged_reply =
    "the service's database is damaged, so nothing is saved. restore a backup (see the service's readme).";

void mark_damaged(const std::filesystem::path& db, const std::string& found) {
  std::lock_guard lock(damage_mutex);
  if (!damage.empty()) return;
  damage = found;
  std::cerr
      << "dorvelle-pairing-service: " << db.string() << " is damaged (" << found
      << "). Nothing more is written to it and every request is answered 503.\n"
      << "  Stop the service, move the file and its -wal and -shm files aside, put your latest backup in\n"
      << "  its place and start the service again (\"Back up\" in the service's README).\n";
}

bool is_damaged() {
  std::lock_guard lock(damage_mutex);
  return !damage.empty();
}

// The action a request names, or "" when it names none; only for matching
// faults, so anything unreadable simply matches faults meant for any request.
std::string requested_action(const std::string& request_body) {
  auto body = nlohmann::json::parse(request_body, nullptr, false);
  if (!body.is_object()) return "";
  auto action = body.find("action");
  return action != body.end() && action->is_string() ? action->get<std::string>() : "";
}

// Returns true when the fault has answered the request.
bool apply_fault(const Fault& fault, const httplib::Request& req, httplib::Response& res) {
  switch (fault.kind) {
    case Fault::Kind::delay: {
      std::unique_lock lock(stop_mutex);
      if (!stop_signal.wait_for(lock, std::chrono::milliseconds(fault.delay_ms), [] { return stopping; }))
        return false;
      send_error(res, 503, "the service is stopping.");
      return true;
    }
    case Fault::Kind::reset:
      if (reset_connection(req.local_port, req.remote_port)) {
        res.status = 500;  // never reaches the client
      } else {
        send_error(res, 500, "the connection could not be reset.");
      }
      return true;
    case Fault::Kind::status:
      res.status = fault.status;
      if (fault.body)
        res.set_content(*fault.body, fault.content_type.empty() ? "application/json" : fault.content_type);
      else if (fault.html)
        res.set_content("<!doctype html><html><head><title>" + std::to_string(fault.status) +
                            "</title></head><body><h1>" + std::to_string(fault.status) +
                            "</h1><p>an injected fault.</p></body></html>",
                        fault.content_type.empty() ? "text/html" : fault.content_type);
      else
        res.set_content(nlohmann::ordered_json{{"error", "the service is failing on purpose."}}.dump(),
                        fault.content_type.empty() ? "application/json" : fault.content_type);
      return true;
    case Fault::Kind::redirect:
      res.status = 307;
      res.set_header("Location", fault.location);
      return true;
    case Fault::Kind::size:
    case Fault::Kind::cut:
      return false;  // they change the normal reply
    case Fault::Kind::read_rate:
      return false;  // it has done its part while the body arrived
  }
  return false;
}

// The normal reply, padded with a `padding` member to `size` bytes (or left
// as it is when it is that long already).
std::string padded(const nlohmann::ordered_json& body, std::int64_t size) {
  std::string plain = body.dump();
  constexpr std::size_t member = sizeof(R"(,"padding":"")") - 1;
  auto want = static_cast<std::size_t>(size);
  if (!body.is_object() || want < plain.size() + member) return plain;
  auto padded_body = body;
  padded_body["padding"] = std::string(want - plain.size() - member + (body.empty() ? 1 : 0), ' ');
  return padded_body.dump();
}

// Announces the whole body, sends its first `size` bytes, then drops the
// connection, as a peer that goes away halfway through would.
void send_cut(httplib::Response& res, int status, std::string body, std::int64_t size) {
  res.status = status;
  auto whole = std::make_shared<std::string>(std::move(body));
  auto sent = std::min<std::size_t>(static_cast<std::size_t>(size), whole->size());
  res.set_content_provider(whole->size(), "application/json",
                           [whole, sent](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             if (offset < sent) return sink.write(whole->data() + offset, sent - offset);
                             return false;
                           });
}

// The action named by the first member of a body still arriving, as the
// views write it; "" once enough has come to know it names none there.
std::optional<std::string> leading_action(const std::string& start) {
  static const std::regex pattern(R"re(^\s*\{\s*"action"\s*:\s*"([a-z]*)")re");
  std::smatch match;
  if (std::regex_search(start, match, pattern)) return match[1].str();
  constexpr std::size_t enough = 256;
  if (start.size() >= enough) return "";
  return std::nullopt;
}

// Reads the request body; under a pending read-rate fault meant for it, no
// faster than the fault's rate, as a slow link would carry it. False when the
// body could not be read (res says why) or the service is stopping.
bool read_body(const ServeOptions& options, const httplib::ContentReader& reader, std::string& body,
               httplib::Response& res) {
  std::optional<Fault> slow = Store(options.db).pending_fault();
  if (slow && slow->kind != Fault::Kind::read_rate) slow.reset();
  bool decided = !slow;
  bool throttled = false;
  bool stopped = false;
  const auto started = std::chrono::steady_clock::now();
  bool read = reader([&](const char* data, std::size_t length) {
    body.append(data, length);
    if (!decided) {
      auto action = leading_action(body);
      if (action) {
        decided = true;
        throttled = slow->action.empty() || slow->action == *action;
      }
    }
    if (!throttled) return true;
    auto due = started +
               std::chrono::microseconds(static_cast<std::int64_t>(body.size()) * 1000000 / slow->size);
    std::unique_lock lock(stop_mutex);
    stopped = stop_signal.wait_until(lock, due, [] { return stopping; });
    return !stopped;
  });
  if (stopped) {
    send_error(res, 503, "the service is stopping.");
    return false;
  }
  if (!read) {
    if (res.status == 413)
      send_error(res, 413, "the request is too large.");
    else
      send_error(res, 400, "the request could not be read.");
  }
  return read;
}

void handle_pairing(const ServeOptions& options, const std::string& body, const httplib::Request& req,
                    httplib::Response& res) {
  // One connection per request: the command-line tools change the same file
  // between requests, and every request must see their latest word.
  Store store(options.db);
  const std::string action = requested_action(body);
  auto fault = store.take_fault(action);
  if (fault && apply_fault(*fault, req, res)) return;
  if (!has_api_key(req, options.api_key)) return send_error(res, 401, "the api key is missing or wrong.");
  try {
    ActionReply reply = handle_action(store, body, static_cast<std::int64_t>(std::time(nullptr)));
    if (fault && fault->kind == Fault::Kind::size) {
      res.status = reply.status;
      return res.set_content(padded(reply.body, fault->size),
                             fault->content_type.empty() ? "application/json" : fault->content_type);
    }
    if (fault && fault->kind == Fault::Kind::cut)
      return send_cut(res, reply.status, reply.body.dump(), fault->size);
    send_json(res, reply.status, reply.body);
  } catch (const DatabaseError& e) {
    // A save or photo found the pages damaged before it wrote (or SQLite did).
    if (!e.damaged()) throw;
    mark_damaged(options.db, e.what());
    send_error(res, 503, damaged_reply);
  }
}

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// What every request passes before it reaches a route: the Host check, the
// damaged file, control characters in the query. True when it has answered.
bool refused(const httplib::Request& req, httplib::Response& res, int port) {
  if (!is_own_host(req.get_header_value("Host"), port)) {
    send_error(res, 421, "this service answers only at 127.0.0.1:" + std::to_string(port) + ".");
    return true;
  }
  // A preflight touches no file, and the browser needs it to read the 503.
  if (is_damaged() && req.method != "OPTIONS") {
    send_error(res, 503, damaged_reply);
    return true;
  }
  for (const auto& [name, value] : req.params) {
    for (char c : value) {
      // Tabs and line breaks are white space a search reads as such.
      if (is_control(c) && c != '\t' && c != '\n' && c != '\r') {
        send_error(res, 400, "the address must not hold control characters.");
        return true;
      }
    }
  }
  return false;
}

// The file at start: a damaged one is told at once, not at a first save.
// False when it cannot be opened at all.
bool check_at_start(const std::filesystem::path& db) {
  try {
    Store store(db);
    std::string found = store.check();
    if (found != "ok") mark_damaged(db, found);
  } catch (const DatabaseError& e) {
    if (!e.damaged()) {
      std::cerr << "dorvelle-pairing-service: " << e.what() << "\n";
      return false;
    }
    mark_damaged(db, e.what());
  }
  return true;
}

// Binds 127.0.0.1:port itself, or takes the socket it was handed. Returns
// the port it listens on, 0 when it cannot.
int take_socket(Listener& server, int wanted) {
  int listening = -1;
  // The library's default adds SO_REUSEPORT, which would let a second service
  // share a busy port and answer half the requests; a busy port must be an error.
  server.set_socket_options([&listening](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = sock;
  });
  // Replies go out at once, not ~40 ms later on a kept-alive client's
  // delayed ACK: set on the listening socket, which the accepted ones
  // inherit (the library's own setting reaches only sockets it makes).
  const auto no_delay = [](int sock) {
    int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  };
  if (auto handed = handed_socket()) {
    no_delay(*handed);
    server.adopt(*handed);
    return local_port(*handed);
  }
  int port = wanted;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port < 0) port = 0;
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = 0;
  }
  if (port == 0) {
    std::cerr << "dorvelle-pairing-service: cannot listen on 127.0.0.1:" << wanted << "\n";
    return 0;
  }
  // The library listens with a queue of five connections: a burst of desks
  // connecting at once would find it full and wait a second for their retry.
  // Listening again on the bound socket only lengthens the queue.
  if (listening >= 0) {
    no_delay(listening);
    ::listen(listening, SOMAXCONN);
  }
  return port;
}

void stop_on_signal(httplib::Server& server, sigset_t signals) {
  std::thread([&server, signals] {
    int signal_number = 0;
    sigwait(&signals, &signal_number);
    announce_stop();
    server.stop();
  }).detach();
}

}  // namespace

int serve(const ServeOptions& options) {
  // Block the stop signals before any thread starts, so only the waiter sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  // Fail at start, not at the first request.
  int port = 0;
  Listener server;
  std::optional<Store> held;  // open while serving: requests find the WAL's index made, not each rebuild it
  try {
    if (!check_at_start(options.db)) return 1;
    try {
      held.emplace(options.db);
    } catch (const std::exception&) {
      // A damaged file is served as 503 (check_at_start said so): nothing to hold.
    }
    journal_secret(options.db);
    port = take_socket(server, options.port);
  } catch (const std::exception& e) {
    std::cerr << "dorvelle-pairing-service: " << e.what() << "\n";
    return 1;
  }
  if (port == 0) return 1;

  server.set_payload_max_length(max_request_bytes);
  server.set_pre_routing_handler([port](const httplib::Request& req, httplib::Response& res) {
    return refused(req, res, port) ? httplib::Server::HandlerResponse::Handled
                                   : httplib::Server::HandlerResponse::Unhandled;
  });

  // A request with a body is read here piece by piece, so a read-rate fault
  // can pace it; one without a body comes to the plain handler.
  if (options.fixed_reply) {
    server.Post(endpoint_path, [](const httplib::Request&, httplib::Response& res) {
      send_json(res, 200, nlohmann::ordered_json{{"ok", true}});
    });
  } else {
    server.Post(endpoint_path, [&options](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
      std::string body;
      if (read_body(options, reader, body, res)) handle_pairing(options, body, req, res);
    });
    server.Post(endpoint_path, [&options](const httplib::Request& req, httplib::Response& res) {
      handle_pairing(options, req.body, req, res);
    });
  }
  add_journal_routes(server, options.db);
  server.Options(endpoint_path, [](const httplib::Request&, httplib::Response& res) {
    res.status = 204;
    res.set_header("Access-Control-Allow-Methods", "POST, OPTIONS");
    res.set_header("Access-Control-Allow-Headers", "apikey, authorization, content-type");
    res.set_header("Access-Control-Max-Age", "600");
  });

  // Replies the library makes itself (unknown path, too large) still get a
  // JSON error text.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 413)
          send_error(res, 413, "the request is too large.");
        else if (res.status == 404)
          send_error(res, 404, "there is nothing here.");
        else
          send_error(res, res.status, "the request could not be read.");
        return httplib::Server::HandlerResponse::Handled;
      }));
  server.set_exception_handler(
      [&options](const httplib::Request&, httplib::Response& res, const std::exception_ptr& failure) {
        try {
          std::rethrow_exception(failure);
        } catch (const DatabaseError& e) {
          if (e.damaged()) {
            mark_damaged(options.db, e.what());
            return send_error(res, 503, damaged_reply);
          }
          std::cerr << "dorvelle-pairing-service: " << e.what() << "\n";
        } catch (const std::exception& e) {
          std::cerr << "dorvelle-pairing-service: " << e.what() << "\n";
        } catch (...) {
        }
        send_error(res, 500, "the service failed.");
      });
  // Every reply carries the allow-origin header, errors included, so a view
  // can read the error text.
  server.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    // The reading page is for the browser that opened it, never for a script
    // of another page.
    if (is_journal_path(req.path)) return;
    res.set_header("Access-Control-Allow-Origin", allow_origin_for(req.get_header_value("Origin")));
    res.set_header("Vary", "Origin");
  });
  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    // The reading page's address carries its secret: the log never does.
    std::string path = is_journal_path(req.path) ? std::string(journal_prefix) + "/…" : req.path;
    std::cerr << req.method << " " << path << " " << res.status << "\n";
  });

  stop_on_signal(server, signals);
  std::cout << "listening on http://127.0.0.1:" << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
