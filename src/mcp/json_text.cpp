// Reading and writing the connector's JSON. nlohmann's own dump() is not used
// for output: its exponent form ("1e-07") and its Grisu shortest digits differ
// from what the assistant's side expects, and it throws on ill-formed UTF-8,
// which a file name read from the database may hold.
#include "mcp/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_set>

#include "common/json_parse.h"
#include "common/utf8.h"

namespace tarnel::mcp {
namespace {

void write_string(std::string& out, std::string_view raw) {
  // Text from the database or the file system need not be UTF-8; the answer
  // must be, or the client cannot read the line at all.
  std::string lossy;
  std::string_view text = raw;
  if (!is_valid_utf8(raw)) {
    lossy = utf8_lossy(raw);
    text = lossy;
  }
  out.push_back('"');
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void write_scalar(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      out += "null";
      break;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      break;
    case Json::value_t::number_integer:
      out += std::to_string(value.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      out += std::to_string(value.get<uint64_t>());
      break;
    case Json::value_t::number_float: {
      double d = value.get<double>();
      out += std::isfinite(d) ? format_double(d) : "null";
      break;
    }
    case Json::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      break;
    case Json::value_t::binary:
    case Json::value_t::discarded:
      out += "null";
      break;
    case Json::value_t::object:
    case Json::value_t::array:
      break;  // handled by the callers
  }
}

void write_compact_to(std::string& out, const Json& value) {
  if (value.is_object()) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out.push_back(',');
      first = false;
      write_string(out, key);
      out.push_back(':');
      write_compact_to(out, member);
    }
    out.push_back('}');
  } else if (value.is_array()) {
    out.push_back('[');
    bool first = true;
    for (const auto& element : value) {
      if (!first) out.push_back(',');
      first = false;
      write_compact_to(out, element);
    }
    out.push_back(']');
  } else {
    write_scalar(out, value);
  }
}

void write_pretty_to(std::string& out, const Json& value, int level) {
  const auto indent = [&](int n) { out.append(static_cast<size_t>(n) * 2, ' '); };
  if (value.is_object() || value.is_array()) {
    const bool object = value.is_object();
    if (value.empty()) {
      out += object ? "{}" : "[]";
      return;
    }
    out.push_back(object ? '{' : '[');
    bool first = true;
    for (const auto& item : value.items()) {
      out += first ? "\n" : ",\n";
      first = false;
      indent(level + 1);
      if (object) {
        write_string(out, item.key());
        out += ": ";
      }
      write_pretty_to(out, item.value(), level + 1);
    }
    out.push_back('\n');
    indent(level);
    out.push_back(object ? '}' : ']');
  } else {
    write_scalar(out, value);
  }
}

// Follows the events of one parse to the messages' "id" members: a message is
// the top-level object, or an object directly inside the top-level array.
class FloatIdFinder : public nlohmann::json_sax<Json> {
 public:
  std::vector<std::optional<std::string>> ids;

  bool null() override { return scalar(); }
  bool boolean(bool) override { return scalar(); }
  bool number_integer(number_integer_t) override { return scalar(); }
  bool number_unsigned(number_unsigned_t) override { return scalar(); }
  bool number_float(number_float_t, const string_t& written) override {
    if (id_next_ && depth_ == message_depth_) ids.back() = written;
    return scalar();
  }
  bool string(string_t&) override { return scalar(); }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      message_depth_ = 1;
      ids.emplace_back();
    }
    element();
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    id_next_ = depth_ == message_depth_ && name == "id";
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) message_depth_ = 2;
    element();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool scalar() {
    element();
    return true;
  }
  // A value begins: one more member when it stands in the batch array, and
  // whatever it is, it is the value of the key before it.
  void element() {
    if (depth_ == 1 && message_depth_ == 2) ids.emplace_back();
    if (depth_ == message_depth_) id_next_ = false;
  }
  int depth_ = 0;
  int message_depth_ = 0;
  bool id_next_ = false;
};

// Follows the events of one parse to the first member name that each message
// gives twice within one object.
class RepeatedNames {
 public:
  explicit RepeatedNames(std::vector<MemberPath>& out) : out_(out) {}

  bool seen(int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start: {
        const bool object = event == Json::parse_event_t::object_start;
        if (stack_.empty()) {
          batch_ = !object;
          if (object) out_.emplace_back();
        } else if (batch_ && stack_.size() == 1) {
          out_.emplace_back();
        }
        const bool named = !stack_.empty() && stack_.back().object;
        stack_.push_back(Frame{object, named, named ? stack_.back().last : std::string(), {}, {}});
        break;
      }
      case Json::parse_event_t::key: {
        Frame& frame = stack_.back();
        std::string name = parsed.get<std::string>();
        if (!frame.names.insert(name).second && !out_.empty() && out_.back().empty()) {
          const size_t from = batch_ ? 2 : 1;  // below the message's own object
          for (size_t i = from; i < stack_.size(); ++i)
            if (stack_[i].named) out_.back().push_back(stack_[i].name);
          out_.back().push_back(name);
        }
        frame.last = std::move(name);
        break;
      }
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        stack_.pop_back();
        break;
      case Json::parse_event_t::value:
        if (batch_ && stack_.size() == 1) out_.emplace_back();
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool object;
    bool named;        // a member of an object, not an element of an array
    std::string name;  // its name in the object that holds it
    std::string last;  // the key read last, whose value comes next
    std::unordered_set<std::string> names;
  };
  std::vector<MemberPath>& out_;
  std::vector<Frame> stack_;
  bool batch_ = false;
};

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The code unit of a "\uXXXX" escape starting at `at`, if one does.
std::optional<unsigned> escaped_unit(std::string_view text, size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    if (!is_hex(text[i])) return std::nullopt;
    const char c = text[i];
    unit = unit * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return unit;
}

// `line` with every escaped surrogate that is not half of a pair written as
// "\ufffd"; `line` itself where it has none.
std::string_view lone_surrogates_replaced(std::string_view line, std::string& storage) {
  size_t copied = 0;
  bool in_string = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (!in_string) {
      in_string = c == '"';
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const auto unit = escaped_unit(line, i);
    if (!unit) {
      ++i;  // the escaped character, whatever it is
      continue;
    }
    const bool high = *unit >= 0xD800 && *unit <= 0xDBFF, low = *unit >= 0xDC00 && *unit <= 0xDFFF;
    if (high) {
      const auto next = escaped_unit(line, i + 6);
      if (next && *next >= 0xDC00 && *next <= 0xDFFF) {
        i += 11;
        continue;
      }
    }
    if (high || low) {
      storage.append(line, copied, i - copied);
      storage += "\\ufffd";
      copied = i + 6;
    }
    i += 5;
  }
  if (copied == 0) return line;
  storage.append(line, copied);
  return storage;
}

}  // namespace

std::vector<std::optional<std::string>> written_float_ids(std::string_view line) {
  FloatIdFinder finder;
  std::string storage;
  const std::string_view text = lone_surrogates_replaced(line, storage);
  Json::sax_parse(text.begin(), text.end(), &finder);
  return finder.ids;
}

std::optional<Json> parse_message(std::string_view line, std::vector<MemberPath>* repeated) {
  // nlohmann skips a leading byte-order mark; a JSON text may not start with one.
  if (line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  std::string storage;
  const std::string_view text = lone_surrogates_replaced(line, storage);
  Json value;
  if (repeated) {
    repeated->clear();
    RepeatedNames names(*repeated);
    value = json::parse_whole(
        text, json::kMaxDepth - 1,
        [&](int depth, Json::parse_event_t event, Json& parsed) { return names.seen(depth, event, parsed); });
  } else {
    value = json::parse_whole(text, json::kMaxDepth - 1);
  }
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string write_compact(const Json& value) {
  std::string out;
  write_compact_to(out, value);
  return out;
}

std::string write_pretty(const Json& value) {
  std::string out;
  write_pretty_to(out, value, 0);
  return out;
}

std::string format_double(double value) {
  // The shortest round-trip digits, from the scientific form of to_chars
  // ("8.5e-01"), laid out as Ryu's formatter does: plain decimals for a
  // decimal exponent from -5 to 16, otherwise d.ddde±x without a plus sign.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  const int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int length = static_cast<int>(digits.size());
  const int k = exp10 - (length - 1);  // value = digits * 10^k
  const int kk = length + k;           // position of the decimal point
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace tarnel::mcp
