// Logging: each record carries its module path as the logger name
// ("tarnel_lib", "tarnel_lib::engine", ...). Until the desktop program sets up
// its log files, records go to standard error.
//
// A record is written from a format string fixed when the program is built:
// that string is the program's own words. Every argument is a value, marked
// as one (common/log_marks.h) so a report leaves it out whatever its form:
// a path is a path, an AppError its error text with its code, any other text
// a value unless the call names its kind (log::vendor, log::text, ...).
// Numbers stay numbers. A word of the program's own chosen at run time
// ("out of memory" or "crashed") is passed as log::own("…"), which takes
// only a text known when the program is built.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "common/error.h"
#include "common/log_marks.h"

namespace tarnel::log {

// A value of a kind the record names.
struct Marked {
  Kind kind;
  std::string_view value;
};
inline Marked path(std::string_view value) {
  return {Kind::Path, value};
}
inline Marked name(std::string_view value) {
  return {Kind::Name, value};
}
inline Marked vendor(std::string_view value) {
  return {Kind::Vendor, value};
}
inline Marked text(std::string_view value) {
  return {Kind::Text, value};
}
inline Marked error_text(std::string_view value) {
  return {Kind::Error, value};
}

// The program's own words, known when it is built.
struct Own {
  consteval Own(std::string_view words) : words(words) {}
  consteval Own(const char* words) : words(words) {}
  std::string_view words;
};
consteval Own own(std::string_view words) {
  return Own(words);
}

// An AppError as a record holds it: its display text marked, its code kept.
struct ErrorArg {
  std::string text;
  int code;
};

namespace detail {

template <class>
inline constexpr bool kNoLogForm = false;

template <class T>
auto as_arg(const T& value) {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, Marked> || std::is_same_v<U, Own>) {
    return value;
  } else if constexpr (std::is_same_v<U, std::filesystem::path>) {
    return Marked{Kind::Path, value.native()};
  } else if constexpr (std::is_same_v<U, AppError>) {
    return ErrorArg{value.display(), value.os_code()};
  } else if constexpr (std::is_arithmetic_v<U>) {
    return value;
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return Marked{Kind::Value, std::string_view(value)};
  } else {
    static_assert(kNoLogForm<T>, "a log argument is a number, a path, a text, an AppError or log::own");
  }
}

template <class T>
using ArgOf = decltype(as_arg(std::declval<const T&>()));

// An argument as a panic's plain text gives it: the value itself.
template <class T>
auto plain_arg(const T& converted) {
  if constexpr (std::is_same_v<T, Marked>) {
    return converted.value;
  } else if constexpr (std::is_same_v<T, Own>) {
    return converted.words;
  } else if constexpr (std::is_same_v<T, ErrorArg>) {
    return std::string_view(converted.text);
  } else {
    return converted;
  }
}

}  // namespace detail

// The format string of a record whose arguments are `Args`, checked when the
// program is built against what each argument becomes.
template <class... Args>
using Format = fmt::format_string<detail::ArgOf<Args>...>;

// One target's logger. Its records are reached through `->` only, so a call
// reads `log::get("tarnel_lib::engine")->warn(...)`: the build collects every
// record's format from calls of that form (tools/collect_log_templates.cpp).
class Logger {
 public:
  class Records {
   public:
    template <class... Args>
    void debug(Format<Args...> format, const Args&... args) const {
      write(spdlog::level::debug, format, args...);
    }
    template <class... Args>
    void info(Format<Args...> format, const Args&... args) const {
      write(spdlog::level::info, format, args...);
    }
    template <class... Args>
    void warn(Format<Args...> format, const Args&... args) const {
      write(spdlog::level::warn, format, args...);
    }
    template <class... Args>
    void error(Format<Args...> format, const Args&... args) const {
      write(spdlog::level::err, format, args...);
    }
    void flush() const { target_->flush(); }
    // The sinks records go to (a test adds its own).
    std::vector<spdlog::sink_ptr>& sinks() const { return target_->sinks(); }

   private:
    friend class Logger;
    explicit Records(std::shared_ptr<spdlog::logger> target) : target_(std::move(target)) {}

    template <class... Args>
    void write(spdlog::level::level_enum level, Format<Args...> format, const Args&... args) const {
      if (!target_->should_log(level)) return;
      // A record is never worth an exception where it is written (often in a
      // handler for another failure): one that cannot be made (memory) is
      // dropped, as spdlog drops one it cannot write.
      try {
        auto converted = std::make_tuple(detail::as_arg(args)...);
        const std::string line = std::apply(
            [&](auto&... each) {
              return fmt::vformat(fmt::string_view(format), fmt::make_format_args(each...));
            },
            converted);
        target_->log(level, spdlog::string_view_t(line));
      } catch (...) {
      }
    }

    std::shared_ptr<spdlog::logger> target_;
  };

  explicit Logger(std::shared_ptr<spdlog::logger> target) : records_(std::move(target)) {}
  const Records* operator->() const { return &records_; }

 private:
  Records records_;
};

// A panic's text from a format fixed when the program is built, its
// arguments taken as a record takes them: what() gives the values as they
// are, and the crash report the text with each value marked. Written
// `throw Panic(log::panic_text("no handler for the tool {}", name))`.
template <class... Args>
PanicText panic_text(Format<Args...> format, const Args&... args) {
  auto converted = std::make_tuple(detail::as_arg(args)...);
  PanicText text;
  text.marked = std::apply(
      [&](auto&... each) { return fmt::vformat(fmt::string_view(format), fmt::make_format_args(each...)); },
      converted);
  auto plain =
      std::apply([](auto&... each) { return std::make_tuple(detail::plain_arg(each)...); }, converted);
  text.plain = std::apply(
      [&](auto&... each) { return fmt::vformat(fmt::string_view(format), fmt::make_format_args(each...)); },
      plain);
  return text;
}

// The logger for `target`, created on first use and shared afterwards.
Logger get(const std::string& target);

}  // namespace tarnel::log

template <>
struct fmt::formatter<tarnel::log::Marked> {
  // Only a precision (at most that many characters of the value) is taken.
  size_t precision = std::string_view::npos;
  constexpr auto parse(format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '.') {
      ++it;
      size_t n = 0;
      bool any = false;
      while (it != ctx.end() && *it >= '0' && *it <= '9') {
        n = n * 10 + static_cast<size_t>(*it - '0');
        any = true;
        ++it;
      }
      if (!any) throw format_error("a precision needs its digits");
      precision = n;
    }
    if (it != ctx.end() && *it != '}') throw format_error("a logged value takes only a precision");
    return it;
  }
  auto format(const tarnel::log::Marked& marked, format_context& ctx) const -> decltype(ctx.out());
};

template <>
struct fmt::formatter<tarnel::log::Own> : fmt::formatter<std::string_view> {
  auto format(const tarnel::log::Own& own, format_context& ctx) const -> decltype(ctx.out()) {
    return fmt::formatter<std::string_view>::format(own.words, ctx);
  }
};

template <>
struct fmt::formatter<tarnel::log::ErrorArg> {
  constexpr auto parse(format_parse_context& ctx) { return ctx.begin(); }
  auto format(const tarnel::log::ErrorArg& error, format_context& ctx) const -> decltype(ctx.out());
};
