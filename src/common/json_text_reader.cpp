// The byte-by-byte reader of JSON text behind TextIn: it keeps the line and
// column of the last byte it read and never builds a tree, so a record reads
// the members it knows straight into its fields and skips the rest.
#include "common/json_reader.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "common/utf8.h"

namespace tarnel::json {
namespace {

// strtod in the C locale, whatever locale the program runs in: a decimal
// comma locale must not change how "0.45" reads.
double strtod_c(const char* text, char** end) {
  // A function-local static is initialised once, even when several threads arrive together, so the
  // locale object is made on the first call and shared by later ones.
  static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  return strtod_l(text, end, c_locale);
}

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// ---- the text reader ----

AppError TextReader::error_here(std::string_view message) const {
  // The position is that of the last byte consumed, so callers advance past a bad byte first when
  // they want the message to point at it.
  return AppError::json(fmt::format("{} at line {} column {}", message, line_, column_));
}

// A fault about the byte not read yet: its position is that byte's.
AppError TextReader::error_peek(std::string_view message) const {
  size_t line = line_, column = column_;
  if (pos_ < text_.size()) {
    if (text_[pos_] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return AppError::json(fmt::format("{} at line {} column {}", message, line, column));
}

// Gives the byte unsigned, so bytes from 0x80 up never compare as negative. At the end it is
// nullopt, which equals no character, so a test such as `peek() == '.'` needs no separate end
// check.
std::optional<unsigned char> TextReader::peek() const {
  if (pos_ >= text_.size()) return std::nullopt;
  return static_cast<unsigned char>(text_[pos_]);
}

// Does no bounds check: the caller must already know that pos_ is inside the text. A newline
// counts as column 0 of the line it opens, so the byte after it is column 1.
void TextReader::advance() {
  if (text_[pos_] == '\n') {
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
  ++pos_;
}

void TextReader::skip_ws() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    advance();
  }
}

// Counts one more open array or object, which bounds the recursion of skip(). Exactly kMaxDepth
// levels are accepted. Each successful enter() is matched by a leave() where the closing bracket
// is consumed.
Result<void> TextReader::enter() {
  if (++depth_ > kMaxDepth) return error_here("recursion limit exceeded");
  return {};
}

// Meant for after the outermost value: only whitespace may remain, so `{} x` fails at the x.
Result<void> TextReader::finish() {
  skip_ws();
  if (pos_ < text_.size()) return error_peek("trailing characters");
  return {};
}

// Classifies the next value by its first byte and leaves that byte unread, so `nul` still counts
// as Null here and fails later in parse_ident. It also consumes the colon that next_key() left
// pending; calling it again before the value is read gives the same answer.
Result<Kind> TextReader::peek_kind() {
  if (colon_pending_) {
    skip_ws();
    auto c = peek();
    if (!c) return error_peek("EOF while parsing an object");
    if (*c != ':') return error_peek("expected `:`");
    advance();
    // Cleared once the colon is consumed, so next_key() no longer sees an unread value. A caller
    // that has asked for the kind must therefore read or skip the value itself.
    colon_pending_ = false;
  }
  skip_ws();
  auto c = peek();
  if (!c) return error_peek("EOF while parsing a value");
  switch (*c) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Bool;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      if (*c == '-' || is_digit(*c)) return Kind::Number;
      return error_peek("expected value");
  }
}

// Matches the rest of a literal whose first letter the caller has consumed, hence words like "ull"
// and "rue". It advances before comparing, so a mismatch is reported at the wrong byte itself.
Result<void> TextReader::parse_ident(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return error_here("EOF while parsing a value");
    char c = text_[pos_];
    advance();
    if (c != expected) return error_here("expected ident");
  }
  return {};
}

// Checks the JSON grammar byte by byte first and converts afterwards, because the conversion
// functions would accept forms that JSON forbids. The result is Unsigned, Signed or Float; a
// fraction or an exponent makes it Float even when the value is whole, as in 1.0 or 1e2.
Result<TextReader::Number> TextReader::parse_number() {
  const size_t start = pos_;
  bool negative = false;
  if (peek() == '-') {
    negative = true;
    advance();
  }
  auto c = peek();
  if (!c) return error_here("EOF while parsing a value");
  if (!is_digit(*c)) return error_peek("invalid number");
  bool integer = true;
  if (*c == '0') {
    advance();
    // A leading zero must stand alone: 0 and 0.5 pass, 012 fails at the 1.
    if (auto d = peek(); d && is_digit(*d)) return error_peek("invalid number");
  } else {
    while (peek() && is_digit(*peek())) advance();
  }
  if (peek() == '.') {
    integer = false;
    advance();
    if (!peek()) return error_here("EOF while parsing a value");
    if (!is_digit(*peek())) return error_peek("invalid number");
    while (peek() && is_digit(*peek())) advance();
  }
  if (peek() == 'e' || peek() == 'E') {
    integer = false;
    advance();
    if (peek() == '+' || peek() == '-') advance();
    if (!peek()) return error_here("EOF while parsing a value");
    if (!is_digit(*peek())) return error_peek("invalid number");
    while (peek() && is_digit(*peek())) advance();
  }
  std::string token(text_.substr(start, pos_ - start));
  Number n{Number::Unsigned};
  if (integer) {
    // The sign is skipped because from_chars into an unsigned type takes no minus; it is applied
    // to the magnitude below.
    const char* first = token.data() + (negative ? 1 : 0);
    uint64_t magnitude = 0;
    auto [ptr, ec] = std::from_chars(first, token.data() + token.size(), magnitude);
    (void)ptr;
    if (ec == std::errc{}) {
      if (!negative) {
        n.u = magnitude;
        return n;
      }
      // "-0" keeps its sign as a floating-point zero rather than passing for
      // a negative integer of value 0.
      if (magnitude != 0 && magnitude <= uint64_t{1} << 63) {
        // Signed thus always holds a value below zero, which read_u32 and read_i32 rely on. The
        // magnitude 2^63 gets its own case because it does not fit in int64_t before negation,
        // though -2^63 does.
        n.type = Number::Signed;
        n.i = magnitude == uint64_t{1} << 63 ? std::numeric_limits<int64_t>::min()
                                             : -static_cast<int64_t>(magnitude);
        return n;
      }
    }
    // Too large for 64 bits: read as a floating-point number, as a reader of
    // any JSON number must.
  }
  char* end = nullptr;
  // Reached by fractions, exponents, "-0" and integers outside 64 bits: 18446744073709551616
  // overflows from_chars and becomes a double near 1.8e19. A token such as 1e999 gives infinity,
  // which JSON cannot express, so it is refused.
  double value = strtod_c(token.c_str(), &end);
  if (std::isinf(value)) return error_here("number out of range");
  n.type = Number::Float;
  n.f = value;
  return n;
}

// Expects the opening quote to be consumed already and consumes the closing one. Object keys,
// string values and variant names all pass through here, so they share the same escape and UTF-8
// checks.
Result<std::string> TextReader::parse_string() {
  std::string out;
  while (true) {
    // Plain bytes in one run: they hold no line break (a raw control
    // character ends the run as a fault), so the column moves by the run.
    size_t run = pos_;
    while (run < text_.size()) {
      unsigned char b = static_cast<unsigned char>(text_[run]);
      if (b == '"' || b == '\\' || b < 0x20) break;
      ++run;
    }
    out.append(text_.data() + pos_, run - pos_);
    // Columns count bytes, not characters: a two-byte UTF-8 letter moves the column by two.
    column_ += run - pos_;
    pos_ = run;
    if (pos_ >= text_.size()) return error_here("EOF while parsing a string");
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    advance();
    if (c == '"') break;
    // The byte has been consumed by now, so a raw newline inside a string is reported as column 0
    // of the following line.
    if (c < 0x20) return error_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      out += static_cast<char>(c);
      continue;
    }
    if (pos_ >= text_.size()) return error_here("EOF while parsing a string");
    char e = text_[pos_];
    advance();
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        // Reads exactly four hex digits, most significant first: 00e9 goes 0, 0, 14, then 14 * 16
        // + 9 = 233. The bad digit is consumed before the check so that the error points at it.
        auto read_hex4 = [&]() -> Result<uint32_t> {
          uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (pos_ >= text_.size()) return error_here("EOF while parsing a string");
            int d = hex_digit(static_cast<unsigned char>(text_[pos_]));
            advance();
            if (d < 0) return error_here("invalid escape");
            v = v * 16 + static_cast<uint32_t>(d);
          }
          return v;
        };
        TRY_ASSIGN(uint32_t cp, read_hex4());
        // A low surrogate has no meaning without a high one before it, so it is refused here; a
        // valid pair takes it in the branch below.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.substr(pos_, 2) != "\\u") {
            if (pos_ + 2 > text_.size()) return error_here("EOF while parsing a string");
            return error_here("unexpected end of hex escape");
          }
          advance();
          advance();
          TRY_ASSIGN(uint32_t low, read_hex4());
          if (low < 0xDC00 || low > 0xDFFF) return error_here("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return error_here("invalid escape");
    }
  }
  // Escapes always give well-formed UTF-8, so only raw bytes can break it;
  // a record must never hold a text it could not write back.
  if (!is_valid_utf8(out)) return error_here("invalid unicode code point");
  return out;
}

// Reads a scalar to describe it; arrays and objects are described from their
// first byte and stay unread.
Result<std::string> TextReader::describe_here() {
  // Takes the pending colon too, if there is one. A scalar is parsed in full, so a malformed one
  // yields its syntax error instead of a description.
  TRY_ASSIGN(Kind kind, peek_kind());
  switch (kind) {
    case Kind::Null:
      advance();
      TRY(parse_ident("ull"));
      return std::string("null");
    case Kind::Bool:
      if (text_[pos_] == 't') {
        advance();
        TRY(parse_ident("rue"));
        return std::string("boolean `true`");
      }
      advance();
      TRY(parse_ident("alse"));
      return std::string("boolean `false`");
    case Kind::Number: {
      TRY_ASSIGN(Number n, parse_number());
      if (n.type == Number::Unsigned) return describe_unsigned(n.u);
      if (n.type == Number::Signed) return describe_signed(n.i);
      return describe_float(n.f);
    }
    case Kind::String: {
      advance();
      TRY_ASSIGN(std::string s, parse_string());
      return describe_string(s);
    }
    case Kind::Array:
      return std::string("sequence");
    case Kind::Object:
      return std::string("map");
  }
  return std::string("null");
}

Result<void> TextReader::begin_object(std::string_view expected) {
  TRY_ASSIGN(Kind kind, peek_kind());
  // The opening byte is still unread at this point, as invalid_type() needs it to describe what
  // was found.
  if (kind != Kind::Object) return TextIn(*this).invalid_type(expected);
  advance();
  return enter();
}

// Returns the next key with its colon still pending, or an empty optional once the closing brace
// is consumed. The caller starts with `first` true and passes the same variable on every call for
// this object; it decides whether a comma is required.
Result<std::optional<std::string>> TextReader::next_key(bool& first) {
  // A member whose value the caller left unread is skipped, so the reader
  // never loses its place.
  if (colon_pending_) TRY(TextIn(*this).skip());
  skip_ws();
  auto c = peek();
  if (!c) return error_peek("EOF while parsing an object");
  if (*c == '}') {
    advance();
    leave();
    return std::optional<std::string>();
  }
  if (!first) {
    if (*c != ',') return error_peek("expected `,` or `}`");
    advance();
    skip_ws();
    c = peek();
    if (!c) return error_peek("EOF while parsing an object");
    // Checked after the comma, so `{"a":1,}` gets this message while `{}` ends normally above.
    if (*c == '}') return error_peek("trailing comma");
  }
  first = false;
  if (*c != '"') return error_peek("key must be a string");
  advance();
  TRY_ASSIGN(std::string key, parse_string());
  colon_pending_ = true;
  return std::optional<std::string>(std::move(key));
}

Result<void> TextReader::begin_array(std::string_view expected) {
  TRY_ASSIGN(Kind kind, peek_kind());
  if (kind != Kind::Array) return TextIn(*this).invalid_type(expected);
  advance();
  return enter();
}

// True means that an element should follow and is still unread. The caller must consume exactly
// one value before calling again, or the comma check fails. For `[,1]` the first call returns true
// and the value reader then rejects the comma.
Result<bool> TextReader::next_element(bool& first) {
  skip_ws();
  auto c = peek();
  if (!c) return error_peek("EOF while parsing a list");
  if (*c == ']') {
    advance();
    leave();
    return false;
  }
  if (!first) {
    if (*c != ',') return error_peek("expected `,` or `]`");
    advance();
    skip_ws();
    c = peek();
    if (!c) return error_peek("EOF while parsing a list");
    if (*c == ']') return error_peek("trailing comma");
  }
  first = false;
  return true;
}

// Closes an array from which the caller has taken all the elements it wants; only `]` succeeds.
// After two elements of `[1,2,3]` it steps over the comma and reports trailing characters at the
// 3, while `[1,2,]` reports a trailing comma.
Result<void> TextReader::end_array_full() {
  skip_ws();
  auto c = peek();
  if (!c) return error_peek("EOF while parsing a list");
  if (*c == ']') {
    advance();
    leave();
    return {};
  }
  if (*c == ',') {
    advance();
    skip_ws();
    if (peek() == ']') return error_peek("trailing comma");
  }
  return error_peek("trailing characters");
}

// ---- TextIn ----

Result<Kind> TextIn::kind() {
  return r_->peek_kind();
}

AppError TextIn::error(std::string_view message) const {
  return r_->error_here(message);
}

AppError TextIn::invalid_type(std::string_view expected) {
  auto found = r_->describe_here();
  // A syntax error in the value itself, such as `tru`, takes precedence over the type mismatch.
  if (!found.ok()) return std::move(found).error();
  return r_->error_here(json::invalid_type(*found, expected));
}

Result<bool> TextIn::read_bool(std::string_view expected) {
  TRY_ASSIGN(Kind kind, r_->peek_kind());
  if (kind != Kind::Bool) return invalid_type(expected);
  // Must be read before advance(), since the first letter is what tells true from false.
  bool value = r_->text_[r_->pos_] == 't';
  r_->advance();
  TRY(r_->parse_ident(value ? "rue" : "alse"));
  return value;
}

Result<std::string> TextIn::read_string(std::string_view expected) {
  TRY_ASSIGN(Kind kind, r_->peek_kind());
  if (kind != Kind::String) return invalid_type(expected);
  r_->advance();
  return r_->parse_string();
}

Result<uint32_t> TextIn::read_u32(std::string_view expected) {
  TRY_ASSIGN(Kind kind, r_->peek_kind());
  if (kind != Kind::Number) return invalid_type(expected);
  TRY_ASSIGN(TextReader::Number n, r_->parse_number());
  switch (n.type) {
    // A whole number outside the range is an invalid value, while a Float is an invalid type:
    // 4294967296 and -1 fail the first way, 1.0 the second.
    case TextReader::Number::Unsigned:
      if (n.u > std::numeric_limits<uint32_t>::max()) {
        return error(invalid_value(describe_unsigned(n.u), expected));
      }
      return static_cast<uint32_t>(n.u);
    case TextReader::Number::Signed:
      return error(invalid_value(describe_signed(n.i), expected));
    case TextReader::Number::Float:
      break;
  }
  return error(json::invalid_type(describe_float(n.f), expected));
}

Result<int32_t> TextIn::read_i32(std::string_view expected) {
  TRY_ASSIGN(Kind kind, r_->peek_kind());
  if (kind != Kind::Number) return invalid_type(expected);
  TRY_ASSIGN(TextReader::Number n, r_->parse_number());
  switch (n.type) {
    case TextReader::Number::Unsigned:
      if (n.u > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return error(invalid_value(describe_unsigned(n.u), expected));
      }
      return static_cast<int32_t>(n.u);
    case TextReader::Number::Signed:
      // Only the lower bound needs a check, because parse_number() gives Signed to negative
      // numbers alone.
      if (n.i < std::numeric_limits<int32_t>::min()) {
        return error(invalid_value(describe_signed(n.i), expected));
      }
      return static_cast<int32_t>(n.i);
    case TextReader::Number::Float:
      break;
  }
  return error(json::invalid_type(describe_float(n.f), expected));
}

Result<float> TextIn::read_f32(std::string_view expected) {
  TRY_ASSIGN(Kind kind, r_->peek_kind());
  if (kind != Kind::Number) return invalid_type(expected);
  TRY_ASSIGN(TextReader::Number n, r_->parse_number());
  switch (n.type) {
    case TextReader::Number::Unsigned:
      return static_cast<float>(n.u);
    case TextReader::Number::Signed:
      return static_cast<float>(n.i);
    case TextReader::Number::Float:
      break;
  }
  return static_cast<float>(n.f);
}

Result<bool> TextIn::take_null() {
  TRY_ASSIGN(Kind kind, r_->peek_kind());
  // On false the value is still unread, so the caller goes on to read it with another method.
  if (kind != Kind::Null) return false;
  r_->advance();
  TRY(r_->parse_ident("ull"));
  return true;
}

// Consumes one whole value of any kind, recursing through begin_array() and begin_object() so that
// the syntax and depth checks still apply to data nobody keeps.
Result<void> TextIn::skip() {
  TRY_ASSIGN(Kind kind, r_->peek_kind());
  switch (kind) {
    case Kind::Array: {
      TRY(r_->begin_array("a sequence"));
      bool first = true;
      while (true) {
        TRY_ASSIGN(bool more, r_->next_element(first));
        if (!more) return {};
        TRY(skip());
      }
    }
    case Kind::Object: {
      TRY(r_->begin_object("a map"));
      bool first = true;
      while (true) {
        TRY_ASSIGN(std::optional<std::string> key, r_->next_key(first));
        if (!key) return {};
        // Taking the value here clears the pending colon, so next_key() does not skip it a second
        // time.
        TRY(skip());
      }
    }
    default: {
      // Called for its effect of parsing and consuming the scalar; the description is dropped.
      TRY_ASSIGN(std::string ignored, r_->describe_here());
      (void)ignored;
      return {};
    }
  }
}

// Accepts a variant either as a plain string, `"name"`, or as an object with that single key and a
// null value, `{"name": null}`. Both give the index into `names`.
Result<size_t> TextIn::read_variant(std::span<const std::string_view> names) {
  TRY_ASSIGN(Kind kind, r_->peek_kind());
  auto lookup = [&](const std::string& name) -> Result<size_t> {
    size_t index = field_index(names, name);
    // An index equal to the size of `names` means that no entry matched.
    if (index == names.size()) return error(unknown_variant(name, names));
    return index;
  };
  if (kind == Kind::String) {
    r_->advance();
    TRY_ASSIGN(std::string name, r_->parse_string());
    return lookup(name);
  }
  if (kind != Kind::Object) return r_->error_peek("expected value");
  r_->advance();
  TRY(r_->enter());
  r_->skip_ws();
  if (r_->peek() != '"') return r_->error_peek("expected value");
  r_->advance();
  TRY_ASSIGN(std::string name, r_->parse_string());
  TRY_ASSIGN(size_t index, lookup(name));
  // The key was read without next_key(), so the flag is set by hand; take_null() then consumes the
  // colon through peek_kind().
  r_->colon_pending_ = true;
  TRY_ASSIGN(bool is_null, take_null());
  if (!is_null) return invalid_type("unit");
  r_->skip_ws();
  auto c = r_->peek();
  if (!c) return r_->error_here("EOF while parsing an object");
  // A second member is refused as well: only the closing brace may follow the null.
  if (*c != '}') return r_->error_here("expected value");
  r_->advance();
  r_->leave();
  return index;
}

}  // namespace tarnel::json
