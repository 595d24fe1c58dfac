#include "launch.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "journal_http.h"
#include "journal_secret.h"

namespace fs = std::filesystem;

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Runs a program with this argv, never through a shell, in a session of its
// own; stdin and stdout from /dev/null. Returns its pid, -1 when it could
// not be started.
pid_t start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
  }
  execvp(argv[0], argv.data());
  std::cerr << "dorvelle-pairing-service: cannot run " << args[0] << ": " << std::strerror(errno) << "\n";
  _exit(127);
}

fs::path this_program() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path("dorvelle-pairing-service") : self;
}

// Starts `serve` on its own and waits until it answers; false when it ends
// first (it said why on standard error).
bool start_service(const fs::path& db, int port) {
  pid_t pid = start(
      {this_program().string(), "serve", "--port", std::to_string(port), "--db", db.string()});
  if (pid < 0) return false;
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < given_up) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    if (answers_on(port)) {
      std::cerr << "dorvelle-pairing-service: started the service on 127.0.0.1:" << port << " (pid " << pid
                << ")\n";
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGTERM);
  return false;
}

}  // namespace

bool answers_on(int port) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  sockaddr_in address = loopback(port);
  bool connected = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(sock);
  return connected;
}

bool port_taken(int port) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return false;
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = loopback(port);
  bool taken = bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
               errno == EADDRINUSE;
  close(sock);
  return taken;
}

int open_journal(const fs::path& db, int port) {
  std::string address = journal_address(port, journal_secret(db));
  if (!answers_on(port) && !start_service(db, port)) {
    std::cerr << "dorvelle-pairing-service: the service could not be started on 127.0.0.1:" << port << "\n";
    return 1;
  }
  // The desktop's own choice of browser, started with the address as one
  // argument.
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) return 0;
  std::string why = error ? error->message : "no reason given";
  g_clear_error(&error);
  // The reason may quote the address: its secret stays out of the log.
  const std::string secret = journal_secret(db);
  for (auto at = why.find(secret); at != std::string::npos; at = why.find(secret))
    why.replace(at, secret.size(), "…");
  std::cerr << "dorvelle-pairing-service: no browser could be opened (" << why
            << "); `dorvelle-pairing-service journal` prints the address\n";
  return 1;
}
