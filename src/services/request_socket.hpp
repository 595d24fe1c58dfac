#pragma once
// A later start's request where there is no session bus: one line over a
// Unix socket in the data directory, which only the lock's holder listens
// on. Owner-only, and both ends check that the other is the same user.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/result.hpp"

namespace dorvelle::services {

class RequestListener {
 public:
  // Whether a request (one line, without its line feed) is taken. Called on
  // the listener's own thread.
  using Take = std::function<bool(const std::string& request)>;

  // Listens at `socket`, replacing a socket a dead holder left there (never
  // anything else). Only the data directory lock's holder may call it.
  static Result<std::unique_ptr<RequestListener>> listen(const std::filesystem::path& socket, Take take);
  // Stops listening and removes the socket.
  ~RequestListener();
  RequestListener(const RequestListener&) = delete;
  RequestListener& operator=(const RequestListener&) = delete;

 private:
  RequestListener(std::filesystem::path socket, int fd, int stop_read, int stop_write, Take take);
  void run();
  void answer(int connection);

  const std::filesystem::path socket_;
  const int fd_;
  const int stop_read_;
  const int stop_write_;
  const Take take_;
  std::thread thread_;
};

// Hands `request` to the listener at `socket` and waits up to `patience` for
// its answer: success once it took the request.
Status send_request(const std::filesystem::path& socket, const std::string& request,
                    std::chrono::milliseconds patience);

}  // namespace dorvelle::services
