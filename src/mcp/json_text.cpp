// Reading and writing the connector's JSON. nlohmann's own dump() is not used
// for output: its exponent form ("1e-07") and its Grisu shortest digits differ
// from what the assistant's side expects, and it throws on ill-formed UTF-8,
// which a file name read from the database may hold.
#include "mcp/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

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

}  // namespace

std::vector<std::optional<std::string>> written_float_ids(std::string_view line) {
  FloatIdFinder finder;
  Json::sax_parse(line.begin(), line.end(), &finder);
  return finder.ids;
}

std::optional<Json> parse_message(std::string_view line) {
  // nlohmann skips a leading byte-order mark; a JSON text may not start with one.
  if (line.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  Json value = json::parse_whole(line, json::kMaxDepth - 1);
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
