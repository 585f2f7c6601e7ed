// Result<T>: a value or an error (by default an error text). Member names follow std::expected so
// that a later switch is mechanical. Errors are always made explicitly: return Error{"can't ..."}.
#pragma once
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace qz {

struct Error {
  std::string text;
  // A file that another program holds open for a moment (a virus scanner, an indexer): the same
  // operation may work when tried again shortly. Only the platform layer sets it, from the
  // system's error code.
  bool file_held = false;
  explicit Error(std::string t) : text(std::move(t)) {}
};

template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(E error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool has_value() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(E error) : error_(std::move(error)) {}

  bool has_value() const { return !error_.has_value(); }
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

// Success of a Result<void>.
inline Result<void> ok() {
  return {};
}

// Drops the result of an operation whose failure is ignored on purpose (a leftover that may be
// missing, a file that is written again later). Spelled out so that a reader tells a chosen drop
// from a forgotten one.
template <class T, class E>
void ignore_failure(const Result<T, E>&) {}

// Prefixes the error of a failed result with context: "can't copy myself: " + text.
inline Error wrap(std::string_view context, const Error& error) {
  return Error{std::string(context) + error.text};
}

}  // namespace qz
