// The reading page: a read-only view of the pages under /journal/<secret>/.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

inline constexpr std::string_view journal_prefix = "/journal";

bool is_journal_path(std::string_view path);

// The address a person opens, secret included.
std::string journal_address(int port, const std::string& secret);

void add_journal_routes(httplib::Server& server, const std::filesystem::path& db);
