// ValueIn: the record readers' operations over an already parsed value.
#include "common/json_reader.h"

#include <limits>

namespace tarnel::json {

// ---- ValueIn ----

Result<Kind> ValueIn::kind() {
  switch (v_->type()) {
    case Value::value_t::boolean:
      return Kind::Bool;
    case Value::value_t::number_unsigned:
    case Value::value_t::number_integer:
    case Value::value_t::number_float:
      return Kind::Number;
    case Value::value_t::string:
      return Kind::String;
    case Value::value_t::array:
      return Kind::Array;
    case Value::value_t::object:
      return Kind::Object;
    default:
      // Null has no case of its own and lands here, as does any other type tag not listed above.
      return Kind::Null;
  }
}

AppError ValueIn::error(std::string_view message) const {
  // A parsed value carries no line or column, so the message goes out without a position, unlike
  // the text reader's.
  return AppError::json(std::string(message));
}

AppError ValueIn::invalid_type(std::string_view expected) {
  // The `json::` prefix is needed because this member hides the free function of the same name.
  return AppError::json(json::invalid_type(describe(*v_), expected));
}

Result<bool> ValueIn::read_bool(std::string_view expected) {
  if (!v_->is_boolean()) return invalid_type(expected);
  return v_->get<bool>();
}

Result<std::string> ValueIn::read_string(std::string_view expected) {
  if (!v_->is_string()) return invalid_type(expected);
  return v_->get<std::string>();
}

Result<uint32_t> ValueIn::read_u32(std::string_view expected) {
  // Must come before the is_number_integer() test, which is also true for unsigned values: read as
  // int64_t, a number above 2^63 - 1 would turn negative.
  if (v_->is_number_unsigned()) {
    uint64_t n = v_->get<uint64_t>();
    if (n > std::numeric_limits<uint32_t>::max()) return error(invalid_value(describe(*v_), expected));
    return static_cast<uint32_t>(n);
  }
  if (v_->is_number_integer()) {
    int64_t n = v_->get<int64_t>();
    // Both bounds are checked because a signed tag does not imply a negative number: a value built
    // in code from an int 5 carries it too.
    if (n < 0 || n > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
      return error(invalid_value(describe(*v_), expected));
    }
    return static_cast<uint32_t>(n);
  }
  return invalid_type(expected);
}

Result<int32_t> ValueIn::read_i32(std::string_view expected) {
  if (v_->is_number_unsigned()) {
    uint64_t n = v_->get<uint64_t>();
    if (n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      return error(invalid_value(describe(*v_), expected));
    }
    return static_cast<int32_t>(n);
  }
  if (v_->is_number_integer()) {
    int64_t n = v_->get<int64_t>();
    // The range is tested in 64 bits before narrowing, so 2147483648 is reported as invalid and
    // not wrapped to a negative number.
    if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) {
      return error(invalid_value(describe(*v_), expected));
    }
    return static_cast<int32_t>(n);
  }
  return invalid_type(expected);
}

Result<float> ValueIn::read_f32(std::string_view expected) {
  // The same order matters here: through int64_t, 18446744073709551615 would come out as -1.
  if (v_->is_number_unsigned()) return static_cast<float>(v_->get<uint64_t>());
  if (v_->is_number_integer()) return static_cast<float>(v_->get<int64_t>());
  if (v_->is_number_float()) return static_cast<float>(v_->get<double>());
  return invalid_type(expected);
}

Result<bool> ValueIn::take_null() {
  // Nothing is consumed, since v_ stays on the same value; the caller can read it with another
  // method when this is false.
  return v_->is_null();
}

// Takes the same two forms as the text reader: a string, or an object whose single key is the name
// and whose value is null.
Result<size_t> ValueIn::read_variant(std::span<const std::string_view> names) {
  auto lookup = [&](const std::string& name) -> Result<size_t> {
    size_t index = field_index(names, name);
    if (index == names.size()) return error(unknown_variant(name, names));
    return index;
  };
  if (v_->is_string()) return lookup(v_->get_ref<const std::string&>());
  if (v_->is_object()) {
    // Also refuses an empty object, so begin() below is sure to point at a member.
    if (v_->size() != 1) return error(invalid_value("map", "map with a single key"));
    auto it = v_->begin();
    // The name is looked up before the value is examined, so an unknown variant is reported first
    // even when its value is wrong too.
    TRY_ASSIGN(size_t index, lookup(it.key()));
    if (!it.value().is_null()) return error(json::invalid_type(describe(it.value()), "unit"));
    return index;
  }
  return invalid_type("string or map");
}

}  // namespace tarnel::json
