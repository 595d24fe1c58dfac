// The secret in the reading page's address: random, kept beside the
// service's database in a file only its owner can read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

std::filesystem::path journal_secret_file(const std::filesystem::path& db);

// The secret, made on first use. Throws when it can be neither read nor made.
std::string journal_secret(const std::filesystem::path& db);

// The secret when the file holds one; nothing otherwise (never makes one).
std::optional<std::string> read_journal_secret(const std::filesystem::path& db);

// Compares in time that depends only on the lengths.
bool same_journal_secret(std::string_view given, std::string_view expected);
