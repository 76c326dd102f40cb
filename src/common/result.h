// Result<T>: the value of an operation or the AppError that stopped it.
// Errors are values in the back end; no exception crosses a module's public
// function except Panic.
#pragma once

#include <utility>
#include <variant>

#include "common/error.h"

namespace tarnel {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}
  // Lets `return other_result;` pass on a value of a convertible type.
  template <class U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, AppError> &&
           !std::is_same_v<std::decay_t<U>, Result>) Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const AppError& error() const& { return std::get<1>(v_); }
  AppError&& error() && { return std::get<1>(std::move(v_)); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(AppError error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const AppError& error() const& { return error_; }
  AppError&& error() && { return std::move(error_); }

 private:
  AppError error_ = AppError::invalid({});
  bool ok_ = true;
};

}  // namespace tarnel

// Early return of an error: TRY(expr) for a Result<void> (or when the value
// is not needed), TRY_ASSIGN(decl, expr) to bind the value.
#define TARNEL_CONCAT_(a, b) a##b
#define TARNEL_CONCAT(a, b) TARNEL_CONCAT_(a, b)
#define TRY(expr)                                                               \
  do {                                                                          \
    auto&& tarnel_try_result_ = (expr);                                         \
    if (!tarnel_try_result_.ok()) return std::move(tarnel_try_result_).error(); \
  } while (0)
#define TRY_ASSIGN_IMPL_(tmp, decl, expr)       \
  auto tmp = (expr);                            \
  if (!tmp.ok()) return std::move(tmp).error(); \
  decl = std::move(tmp).value()
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL_(TARNEL_CONCAT(tarnel_try_, __LINE__), decl, expr)
