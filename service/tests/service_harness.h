// Runs the real service binary: `serve` on a free port with a temporary
// database, and the one-shot subcommands against the same file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct ToolResult {
  int exit_code = -1;
  std::string out, err;
};

// Runs the binary with these arguments; env entries are added to (or replace
// those of) the test's environment.
ToolResult run_tool(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {});

// The whole file, as bytes ("" when it cannot be read).
std::string slurp(const fs::path& file);

// Sends these bytes to 127.0.0.1:port as they are and returns all that
// comes back until the service closes ("" when it cannot connect).
std::string send_raw(int port, const std::string& request);

class RunningService {
 public:
  RunningService(const fs::path& db, const fs::path& log, const std::vector<std::string>& extra = {});
  ~RunningService();
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  httplib::Client client() const;
  int stop();       // SIGTERM; returns the exit status
  void kill_now();  // SIGKILL: nothing gets to finish

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

struct Reply {
  int status = 0;  // 0 when there was no HTTP reply at all
  std::string raw;
  nlohmann::json body;  // discarded when raw is not JSON
  httplib::Headers headers;
};

inline constexpr const char* endpoint = "/functions/v1/desktop-pair";
inline const std::string app_key = APP_API_KEY;

// Posts as the views do: apikey and bearer headers, JSON body.
Reply post(httplib::Client& client, const std::string& body, const std::string& key = app_key,
           const httplib::Headers& extra = {});
Reply post(httplib::Client& client, const nlohmann::json& body);

// A tiny valid-looking JPEG: start-of-image marker, a JFIF header, end marker.
std::string sample_jpeg();
std::string to_base64(const std::string& bytes);

// Writes a zip of these files (name, bytes) to path. Stored entries are not
// compressed, so a test can find and damage their bytes.
enum class ZipEntries { deflated, stored };
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& files,
               ZipEntries entries = ZipEntries::deflated);
std::string read_bytes(const fs::path& file);

// A server on a fresh database, and the phone at hand.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a subcommand against this test's database and expects success.
  std::string tool(std::vector<std::string> args);
  std::string fresh_code();
  std::string pair();  // a new code claimed; returns the token
  Reply call(const nlohmann::json& body) { return post(*client_, body); }
  void restart();

  TempDir dir_;
  fs::path db_;
  std::unique_ptr<RunningService> service_;
  std::unique_ptr<httplib::Client> client_;
};
