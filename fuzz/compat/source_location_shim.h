// Debian 12's clang 14 lacks __builtin_source_location, which libstdc++ 12's
// <source_location> needs, so that header declares nothing there and the
// project's panic type (common/error.h) would not compile. For the fuzz build
// only, and only where the builtin is missing, this stands in for it with the
// builtins clang 14 has; the call site's place is still what is recorded.
#pragma once

#include <cstdint>

#if defined(__clang__) && !__has_builtin(__builtin_source_location)
#include <source_location>
namespace std {
struct source_location {
  static constexpr source_location current(const char* file = __builtin_FILE(),
                                           const char* function = __builtin_FUNCTION(),
                                           uint_least32_t line = __builtin_LINE(),
                                           uint_least32_t column = __builtin_COLUMN()) noexcept {
    source_location where;
    where.file_ = file;
    where.function_ = function;
    where.line_ = line;
    where.column_ = column;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr const char* function_name() const noexcept { return function_; }
  constexpr uint_least32_t line() const noexcept { return line_; }
  constexpr uint_least32_t column() const noexcept { return column_; }

 private:
  const char* file_ = "";
  const char* function_ = "";
  uint_least32_t line_ = 0;
  uint_least32_t column_ = 0;
};
}  // namespace std
#endif
