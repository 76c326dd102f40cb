// Reading records from JSON by fixed rules: members in any order or as an
// array of values in declaration order, unknown members skipped, a member
// given twice or a required member missing refused, and error texts of fixed
// forms ("invalid type: {}, expected {}", "missing field `{}`", ...).
//
// Two sources present one JSON value to a record reader through the same
// operations, so each record's reading is written once as a template:
//   TextIn  - the next value of a JSON text being read (TextReader); every
//             fault carries " at line L column C", the 1-based line and the
//             byte column of the last byte read, and a key given twice is seen
//             because the text is read as it stands.
//   ValueIn - one already parsed nlohmann value; faults carry no position.
// The two differ in the wording of a few refusals (an enumeration given as a
// map, an array with too many values), as the callers of each expect.
//
// Every fault is an AppError::Json whose message is the fault text; callers
// that report it otherwise (an invalid command argument) take message().
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_faults.h"
#include "common/result.h"

namespace tarnel::json {

enum class Kind { Null, Bool, Number, String, Array, Object };

// Nesting of arrays and objects deeper than this is refused
// ("recursion limit exceeded") rather than followed down the stack.
inline constexpr int kMaxDepth = 128;

// True when the arrays and objects of `text` nest at most `limit` deep,
// counting only brackets outside strings (a text that is not JSON gets some
// answer; the parser then refuses it anyway). nlohmann's parser keeps its
// own stack, but copying, printing or comparing a parsed value recurses once
// a level: a text from outside is checked before it is parsed.
bool nesting_within(std::string_view text, int limit = kMaxDepth);

class TextReader;

// The next value of a TextReader. A handle is used for one value: after one
// read_* or for_each_* call the reader has moved past it.
class TextIn {
 public:
  explicit TextIn(TextReader& reader) : r_(&reader) {}

  Result<Kind> kind();
  Result<bool> read_bool(std::string_view expected);
  Result<std::string> read_string(std::string_view expected);
  Result<uint32_t> read_u32(std::string_view expected);
  Result<int32_t> read_i32(std::string_view expected);
  // Whole numbers go to the nearest float; others are read as double and
  // narrowed (too large becomes infinite).
  Result<float> read_f32(std::string_view expected);
  // True (and the null read) when the value is null; false and nothing read
  // otherwise.
  Result<bool> take_null();
  // Reads and discards one well-formed value of any type.
  Result<void> skip();
  // An enumeration: a string equal to one of `names`, or an object with one
  // member named so whose value is null (another value: invalid type,
  // expected "unit"). Gives the index in `names`. Any other value, or an
  // object that is not one such member, is "expected value".
  Result<size_t> read_variant(std::span<const std::string_view> names);

  // Calls f(std::string_view key, TextIn value) for each member in text
  // order; f must read or skip the value, or fail. A value that is not an
  // object fails with invalid type, expected `expected`.
  template <class F>
  Result<void> for_each_member(std::string_view expected, F&& f);
  // Calls f(size_t index, TextIn element) for at most `max` elements; a
  // further element is "trailing characters" at its first byte. Gives the
  // number of elements read.
  template <class F>
  Result<size_t> for_each_element(std::string_view expected, size_t max, F&& f);

  // A fault at the current position (for a record's own checks after its
  // members were read: the closing brace or bracket).
  AppError error(std::string_view message) const;
  // Invalid type for the value here, which is read to describe it.
  AppError invalid_type(std::string_view expected);

 private:
  TextReader* r_;
};

// Reads one JSON text from its start. `text` must outlive the reader.
class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}
  TextIn value() { return TextIn(*this); }
  // Only JSON white space may follow the value read.
  Result<void> finish();

 private:
  friend class TextIn;
  struct Number {
    enum Type { Unsigned, Signed, Float } type;
    uint64_t u = 0;
    int64_t i = 0;
    double f = 0;
  };

  // Position helpers: the last byte read, or the byte about to be read.
  AppError error_here(std::string_view message) const;
  AppError error_peek(std::string_view message) const;
  std::optional<unsigned char> peek() const;
  void advance();
  void skip_ws();
  Result<Kind> peek_kind();
  Result<void> parse_ident(std::string_view rest);
  Result<Number> parse_number();
  Result<std::string> parse_string();  // after the opening quote
  Result<std::string> describe_here();
  Result<void> enter();
  void leave() { --depth_; }

  Result<void> begin_object(std::string_view expected);
  // The next member's key, or none after the closing brace was read.
  Result<std::optional<std::string>> next_key(bool& first);
  Result<void> begin_array(std::string_view expected);
  // True when another element follows; false after the closing bracket.
  Result<bool> next_element(bool& first);
  // The array must end here: `max` elements were read.
  Result<void> end_array_full();

  std::string_view text_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t column_ = 0;
  int depth_ = 0;
  bool colon_pending_ = false;
};

// One parsed value. The value must outlive the handle.
class ValueIn {
 public:
  explicit ValueIn(const Value& value) : v_(&value) {}

  Result<Kind> kind();
  Result<bool> read_bool(std::string_view expected);
  Result<std::string> read_string(std::string_view expected);
  Result<uint32_t> read_u32(std::string_view expected);
  Result<int32_t> read_i32(std::string_view expected);
  Result<float> read_f32(std::string_view expected);
  Result<bool> take_null();
  Result<void> skip() { return {}; }
  // A string; or an object with exactly one member (else invalid value,
  // expected "map with a single key") named by a variant whose value is null
  // (else invalid type, expected "unit"); anything else is invalid type,
  // expected "string or map".
  Result<size_t> read_variant(std::span<const std::string_view> names);

  template <class F>
  Result<void> for_each_member(std::string_view expected, F&& f);
  // More than `max` elements fails with invalid length (the array's length),
  // expected "fewer elements in array".
  template <class F>
  Result<size_t> for_each_element(std::string_view expected, size_t max, F&& f);

  AppError error(std::string_view message) const;
  AppError invalid_type(std::string_view expected);

  const Value& get() const { return *v_; }

 private:
  const Value* v_;
};

// The shape of a record for read_record.
struct RecordShape {
  std::string_view name;                   // "TypeRule": expected "struct TypeRule"
  std::span<const std::string_view> keys;  // declaration order
  uint64_t required = 0;                   // bit i set: key i must be in the object form
  size_t min_elements = 0;                 // the array form needs at least this many values
};

// The index of `key` in `keys` (exact bytes), or keys.size() when unknown.
inline size_t field_index(std::span<const std::string_view> keys, std::string_view key) {
  for (size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  return keys.size();
}

// Reads a record in its object or array form. read_field(size_t index, In
// value) reads field `index` into the caller's record, which the caller has
// set to its defaults beforehand; absent fields keep them. The object form
// refuses a key given twice and, after the closing brace, names the first
// missing required key; the array form refuses fewer than min_elements
// values ("invalid length n, expected struct X with N elements", N the
// number of keys) and more than N.
template <class In, class F>
Result<void> read_record(In in, const RecordShape& shape, F&& read_field) {
  TRY_ASSIGN(Kind kind, in.kind());
  const std::string expected = "struct " + std::string(shape.name);
  if (kind == Kind::Object) {
    uint64_t seen = 0;
    TRY(in.for_each_member(expected, [&](std::string_view key, In value) -> Result<void> {
      size_t index = field_index(shape.keys, key);
      if (index == shape.keys.size()) return value.skip();
      if (seen & (uint64_t{1} << index)) return value.error(duplicate_field(key));
      seen |= uint64_t{1} << index;
      return read_field(index, value);
    }));
    for (size_t i = 0; i < shape.keys.size(); ++i) {
      uint64_t bit = uint64_t{1} << i;
      if ((shape.required & bit) && !(seen & bit)) return in.error(missing_field(shape.keys[i]));
    }
    return {};
  }
  if (kind == Kind::Array) {
    TRY_ASSIGN(size_t count, in.for_each_element(expected, shape.keys.size(), [&](size_t index, In value) {
      return read_field(index, value);
    }));
    if (count < shape.min_elements) {
      return in.error(
          invalid_length(count, expected + " with " + std::to_string(shape.keys.size()) + " elements"));
    }
    return {};
  }
  return in.invalid_type(expected);
}

// A list: a JSON array (else invalid type, expected "a sequence") whose
// elements are read in order with read_element(In) -> Result<T>.
template <class T, class In, class F>
Result<std::vector<T>> read_list(In in, F&& read_element) {
  std::vector<T> items;
  TRY(in.for_each_element("a sequence", SIZE_MAX, [&](size_t, In value) -> Result<void> {
    TRY_ASSIGN(T item, read_element(value));
    items.push_back(std::move(item));
    return {};
  }));
  return items;
}

// Reads a whole JSON text with read(TextIn) -> Result<T>; only white space
// may follow the value ("trailing characters").
template <class F>
auto read_text(std::string_view text, F&& read) -> decltype(read(std::declval<TextIn>())) {
  TextReader reader(text);
  auto result = read(reader.value());
  if (!result.ok()) return result;
  TRY(reader.finish());
  return result;
}

// ---- inline templates ----

template <class F>
Result<void> TextIn::for_each_member(std::string_view expected, F&& f) {
  TRY(r_->begin_object(expected));
  bool first = true;
  while (true) {
    TRY_ASSIGN(std::optional<std::string> key, r_->next_key(first));
    if (!key) return {};
    TRY(f(std::string_view(*key), TextIn(*r_)));
  }
}

template <class F>
Result<size_t> TextIn::for_each_element(std::string_view expected, size_t max, F&& f) {
  TRY(r_->begin_array(expected));
  bool first = true;
  size_t count = 0;
  while (true) {
    if (count == max) {
      TRY(r_->end_array_full());
      return count;
    }
    TRY_ASSIGN(bool more, r_->next_element(first));
    if (!more) return count;
    TRY(f(count, TextIn(*r_)));
    ++count;
  }
}

template <class F>
Result<void> ValueIn::for_each_member(std::string_view expected, F&& f) {
  if (!v_->is_object()) return invalid_type(expected);
  for (const auto& [key, value] : v_->items()) TRY(f(std::string_view(key), ValueIn(value)));
  return {};
}

template <class F>
Result<size_t> ValueIn::for_each_element(std::string_view expected, size_t max, F&& f) {
  if (!v_->is_array()) return invalid_type(expected);
  size_t count = 0;
  for (const auto& element : *v_) {
    if (count == max) return error(invalid_length(v_->size(), "fewer elements in array"));
    TRY(f(count, ValueIn(element)));
    ++count;
  }
  return count;
}

}  // namespace tarnel::json
