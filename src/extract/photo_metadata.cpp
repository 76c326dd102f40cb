// The date, time and camera rules of photo names and their transport; the
// EXIF reading itself is in photo_metadata_exif.cpp.
#include "extract/photo_metadata.h"

#include <algorithm>
#include <charconv>

#include "extract/file_signature.h"
#include "extract/reader_protocol.h"
#include "platform/file_read.h"

namespace tarnel::extract {

namespace {

// One optional sign, then ASCII digits to the end of the text; a blank, a lone "-" or an empty
// text gives none.
std::optional<int32_t> parse_signed(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // The bound lies one past INT32_MAX because the sign is applied only after the loop:
    // "-2147483648" must get through. Testing at each digit also keeps v far from overflowing on
    // long input.
    if (v > int64_t(INT32_MAX) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  // Refuses "2147483648" without a minus, which the loop lets pass.
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

// Takes a leading "+" but no "-", which fails as a non-digit. The test after each digit keeps v
// below 43 billion, so 64 bits hold it however long the text is.
std::optional<uint32_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// Checks the day against the Gregorian calendar. The month must be tested before it indexes kDays;
// the year has no lower bound here, so both callers compare it with PHOTO_MIN_YEAR themselves.
bool is_valid_date(int32_t y, uint32_t m, uint32_t d) {
  if (y > 262142 || m < 1 || m > 12 || d < 1) return false;
  static constexpr uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // 2000 is a leap year and 2100 is not, so 29 February 2100 is refused.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  uint32_t max = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= max;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Splits at the first space and treats the halves differently: a bad date gives none, a bad time
// only leaves the time unset. "2021:07:04 15:30:22" becomes 4 July 2021 with the time "15-30-22".
std::optional<PhotoMetadata> photo_metadata_from_tags(std::string_view date_text,
                                                      std::optional<std::string> model) {
  std::string_view date_part = date_text, time_part;
  bool has_time = false;
  if (auto space = date_text.find(' '); space != std::string_view::npos) {
    date_part = date_text.substr(0, space);
    time_part = date_text.substr(space + 1);
    has_time = true;
  }
  std::vector<std::string_view> pieces;
  while (true) {
    auto colon = date_part.find(':');
    // Without a further colon the count is npos, so substr takes the rest as the last piece before
    // the loop ends.
    pieces.push_back(date_part.substr(0, colon));
    if (colon == std::string_view::npos) break;
    date_part.remove_prefix(colon + 1);
  }
  if (pieces.size() < 3) return std::nullopt;
  auto year = parse_signed(pieces[0]);
  auto month = parse_unsigned(pieces[1]);
  auto day = parse_unsigned(pieces[2]);
  if (!year || !month || !day) return std::nullopt;
  if (!is_valid_date(*year, *month, *day) || *year < PHOTO_MIN_YEAR) return std::nullopt;

  PhotoMetadata meta;
  meta.date = store::DocDate{*year, *month, *day};
  // Only the first eight characters count, so "15:30:22.50" still gives a time.
  if (has_time && time_part.size() >= 8) {
    auto t = time_part.substr(0, 8);
    if (is_digit(t[0]) && is_digit(t[1]) && t[2] == ':' && is_digit(t[3]) && is_digit(t[4]) && t[5] == ':' &&
        is_digit(t[6]) && is_digit(t[7])) {
      std::string time(t);
      time[2] = time[5] = '-';
      meta.time = time;
    }
  }
  if (model && !model->empty()) meta.camera = std::move(model);
  return meta;
}

std::string heic_open_error(const std::filesystem::path& path) {
  auto file = platform::open_for_parsing(path);
  if (!file.ok()) return "This image couldn't be opened.";
  return heic_open_error(*file);
}

// In a HEIF file bytes 4 to 7 hold "ftyp" and 8 to 11 the major brand, hence the minimum of 12,
// tested before either substr.
std::string heic_open_error(const platform::OpenedFile& file) {
  auto head = platform::read_opened(file, 16);
  if (head.ok() && head->size() >= 12 && head->substr(4, 4) == "ftyp" &&
      is_heif_brand(std::string_view(*head).substr(8, 4)))
    return "This HEIC photo couldn't be opened: the HEIF decoder (libheif) on this computer cannot read it.";
  return "This image couldn't be opened.";
}

nlohmann::json photo_metadata_to_json(const std::optional<PhotoMetadata>& meta) {
  if (!meta) return {{"found", false}};
  nlohmann::json j = {{"found", true},
                      {"year", meta->date.year},
                      {"month", meta->date.month.value_or(0)},
                      {"day", meta->date.day.value_or(0)}};
  j["time"] = meta->time ? nlohmann::json(*meta->time) : nlohmann::json(nullptr);
  j["camera"] = meta->camera ? nlohmann::json(*meta->camera) : nlohmann::json(nullptr);
  return j;
}

// The date members are required and checked by type before they are converted; a time or camera of
// the wrong form is dropped and the rest kept.
std::optional<PhotoMetadata> photo_metadata_from_json(const nlohmann::json& j) {
  if (!is_true_member(j, "found")) return std::nullopt;
  auto year = j.find("year"), month = j.find("month"), day = j.find("day");
  if (year == j.end() || month == j.end() || day == j.end() || !year->is_number_integer() ||
      !month->is_number_unsigned() || !day->is_number_unsigned())
    return std::nullopt;
  int64_t y = *year;
  uint64_t m = *month, d = *day;
  // Month and day are capped at 99 before narrowing: 4294967297 cut to 32 bits would be 1 and pass
  // as January, while 99 is refused. The year's range is likewise tested ahead of its cast.
  if (y < PHOTO_MIN_YEAR || y > 262142 ||
      !is_valid_date(static_cast<int32_t>(y), static_cast<uint32_t>(std::min<uint64_t>(m, 99)),
                     static_cast<uint32_t>(std::min<uint64_t>(d, 99))))
    return std::nullopt;
  PhotoMetadata meta;
  meta.date = store::DocDate{static_cast<int32_t>(y), static_cast<uint32_t>(m), static_cast<uint32_t>(d)};
  if (auto t = j.find("time"); t != j.end() && t->is_string() && t->get_ref<const std::string&>().size() == 8)
    meta.time = t->get<std::string>();
  if (auto c = j.find("camera"); c != j.end() && c->is_string() && !c->get_ref<const std::string&>().empty())
    meta.camera = c->get<std::string>();
  return meta;
}

}  // namespace tarnel::extract
