/*
 * Holds either a T or an Error, and Result<void> holds just the optional error text. The
 * constructors are implicit, so a function returns a plain value or fail(...) directly. A caller
 * tests the result first, then dereferences it or hands the failure on with
 * std::move(r).take_error().
 */
#pragma once
// A value or a user-facing error sentence. Failures travel as results, never as exceptions.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tavo {

struct Error {
  std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  // The position, not the type, picks the alternative, so ok() needs to test for index 0 alone.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).text; }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.text)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Precondition: ok() is false. Here the optional is dereferenced unchecked, whereas std::get in
  // the general template throws on the wrong alternative.
  const std::string& error() const { return *error_; }
  Error take_error() && { return Error{std::move(*error_)}; }

 private:
  std::optional<std::string> error_;
};

using Status = Result<void>;

}  // namespace tavo
