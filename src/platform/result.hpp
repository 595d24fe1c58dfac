#pragma once
// Errors cross the platform boundary as values, never as exceptions.
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace dorvelle {

struct Error {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  // Alternatives are chosen by index, and ok() depends on 0 being the value.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // std::get throws std::bad_variant_access when an error is held, so check ok() first.
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(state_); }
  T value_or(T fallback) const { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Error> state_;
};

// A variant cannot hold void, so a flag marks failure; "return {};" therefore means success.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

inline Error fail(std::string message) { return Error{std::move(message)}; }

// A result dropped on purpose: `why` says, at the call, why losing it is
// fine. A failure that matters is handled or logged instead.
template <class T>
void ignore_result(const Result<T>& /*result*/, std::string_view /*why*/) {}

}  // namespace dorvelle
