/*
 * Runs the service binary as a child process and talks to it over loopback, so tests meet the real
 * program. One-shot commands and the long-running server share the same spawn and wait helpers,
 * but a command's output is collected in files while the server's port is read from a pipe. A
 * RunningService owns its child and reaps it when stopped or destroyed. The fixture ties one
 * database path to a server and a client, and its commands work on that same file. Client and
 * server are replaced together, since each start may bind another port.
 */
#include "service_harness.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

// Overridden names are left out of the copy and then appended, so each of them appears once with
// its new value. An entry such as "DISPLAY=:0" is matched by the part before the first "=".
std::vector<std::string> environment_with(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!overrides.contains(entry.substr(0, entry.find('=')))) out.push_back(entry);
  }
  for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
  return out;
}

// The result points into the given strings and ends with the null that exec expects; it is valid
// only while texts is left unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Takes args by value so the binary's path can go in front as argv[0]. The copies made by dup2
// stay open across exec, while descriptors opened with O_CLOEXEC close in the child.
pid_t spawn(std::vector<std::string> args, const std::map<std::string, std::string>& env, int out_fd,
            int err_fd) {
  args.insert(args.begin(), SERVICE_BINARY);
  std::vector<std::string> environment = environment_with(env);
  auto argv = pointers(args);
  auto envp = pointers(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, SERVICE_BINARY, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so strerror is given rc and not errno.
  if (rc != 0) throw std::runtime_error(std::string("cannot start the service: ") + std::strerror(rc));
  return pid;
}

// A wait interrupted by a signal is tried again. A child ended by a signal is reported as 128 plus
// its number, as shells do, so SIGKILL (9) gives 137.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string send_raw(int port, const std::string& request) {
  int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (sock >= 0 && connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    send(sock, request.data(), request.size(), 0);
    char buffer[4096];
    // Reading ends only when the service closes or the connection fails, so a request that keeps
    // the connection open holds the caller here until then.
    for (ssize_t n; (n = recv(sock, buffer, sizeof buffer, 0)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
  }
  if (sock >= 0) close(sock);
  return out;
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable buffer, which afterwards holds the
  // real name.
  std::string pattern = (fs::temp_directory_path() / "pairing-service-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// Output goes to files because a child writing to a pipe could fill it and block while this waits
// for its exit. Both files are read before scratch goes out of scope and deletes them.
ToolResult run_tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  TempDir scratch;
  fs::path out_file = scratch.path() / "out", err_file = scratch.path() / "err";
  int out_fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err_fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t pid = spawn(args, env, out_fd, err_fd);
  close(out_fd);
  close(err_fd);
  ToolResult result;
  result.exit_code = wait_for(pid);
  result.out = slurp(out_file);
  result.err = slurp(err_file);
  return result;
}

RunningService::RunningService(const fs::path& db, const fs::path& log,
                               const std::vector<std::string>& extra) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // Port 0 leaves the choice to the system, and the service's first line of output tells which
  // port it got.
  std::vector<std::string> args = {"serve", "--db", db.string(), "--port", "0"};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = spawn(args, {}, pipe_fds[1], log_fd);
  // The parent must drop its write end: otherwise a child that dies before printing would never
  // bring end of file, and the read below would hang.
  close(pipe_fds[1]);
  close(log_fd);

  // The first line names the port it bound: "listening on http://127.0.0.1:PORT".
  std::string line;
  char c;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(pipe_fds[0]);
  auto colon = line.rfind(':');
  // A destructor does not run for an object whose constructor throws, so the child has to be
  // stopped and reaped here first.
  if (!line.starts_with("listening on http://127.0.0.1:") || colon == std::string::npos) {
    stop();
    throw std::runtime_error("the service did not start: " + slurp(log));
  }
  port_ = std::stoi(line.substr(colon + 1));
}

RunningService::~RunningService() {
  if (pid_ > 0) stop();
}

httplib::Client RunningService::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(10, 0);
  return client;
}

// Returns what wait_for makes of the exit, or -1 when no child is left. Clearing pid_ keeps a
// later call from signalling a number the system may have given to another process.
int RunningService::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = wait_for(pid_);
  pid_ = -1;
  return status;
}

void RunningService::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  wait_for(pid_);
  pid_ = -1;
}

Reply post(httplib::Client& client, const std::string& body, const std::string& key,
           const httplib::Headers& extra) {
  httplib::Headers headers = {{"apikey", key}, {"Authorization", "Bearer " + key}};
  // Headers is a multimap, so an extra header with a name already present is added beside it and
  // does not replace it.
  headers.insert(extra.begin(), extra.end());
  Reply reply;
  auto result = client.Post(endpoint, headers, body, "application/json");
  if (!result) return reply;
  reply.status = result->status;
  reply.raw = result->body;
  reply.headers = result->headers;
  // With exceptions turned off, text that is not JSON gives a discarded value, and the test can
  // still look at status and raw.
  reply.body = nlohmann::json::parse(result->body, nullptr, false);
  return reply;
}

Reply post(httplib::Client& client, const nlohmann::json& body) { return post(client, body.dump()); }

std::string sample_jpeg() {
  static const unsigned char bytes[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                                        0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};
  // The length is passed because the bytes contain zeros, where a plain C string would end.
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Each three bytes form a 24-bit group, cut into four 6-bit indexes; missing bytes count as zero
// and show as "=". For "a" (0x61) the indexes are 24 and 16, giving "YQ==".
std::string to_base64(const std::string& bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
  }
  return out;
}

void ServiceTest::SetUp() {
  db_ = dir_.path() / "service.sqlite";
  restart();
}

void ServiceTest::TearDown() {
  client_.reset();
  service_.reset();
}

// Keeps the database file, so stored data outlives the restart. The old service is reset first
// because the assignment alone would start the new one while the old still ran.
void ServiceTest::restart() {
  client_.reset();
  service_.reset();
  service_ = std::make_unique<RunningService>(db_, dir_.path() / "service.log");
  client_ = std::make_unique<httplib::Client>(service_->client());
}

// args must begin with the subcommand, which also labels a failure. A bad exit is recorded without
// ending the test, and the output is returned either way.
std::string ServiceTest::tool(std::vector<std::string> args) {
  args.push_back("--db");
  args.push_back(db_.string());
  ToolResult result = run_tool(args);
  EXPECT_EQ(result.exit_code, 0) << args.front() << ": " << result.err;
  return result.out;
}

// Only the first line of the output is the code; whatever follows is dropped.
std::string ServiceTest::fresh_code() {
  std::string out = tool({"code"});
  return out.substr(0, out.find('\n'));
}

std::string ServiceTest::pair() {
  Reply reply = call({{"action", "claim"}, {"code", fresh_code()}, {"device_name", "test box"}});
  EXPECT_EQ(reply.status, 200) << reply.raw;
  return reply.body.value("token", "");
}

void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files,
               ZipEntries entries) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) throw std::runtime_error("cannot make a zip");
  for (const auto& [name, bytes] : files) {
    // The source does not copy the bytes, so files must stay alive until zip_close has read them.
    // Once added, the source belongs to the archive; only after a failed add is it freed here.
    zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      zip_source_free(source);
      zip_discard(zip);
      throw std::runtime_error("cannot add " + name + " to a zip");
    }
    if (entries == ZipEntries::stored)
      zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // The archive is written out at this point, so problems with the path or the disk can first show
  // here.
  if (zip_close(zip) != 0) throw std::runtime_error("cannot write a zip");
}

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
