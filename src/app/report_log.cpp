#include "app/report_log.h"

#include <optional>

#include "app/report_scrub.h"
#include "common/utf8.h"
#include "platform/file_read.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;

constexpr size_t kTailLines = 40;
// Our own log rolls over well below this; a larger file is someone else's
// and is read from here on only.
constexpr uint64_t kTailBytes = 4 * 1024 * 1024;

// The extension is what follows the last dot, unless that dot is the name's
// first character (".log" has none).
bool is_log_name(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "log") == 0;
}

std::optional<fs::path> newest_log(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> best;
  fs::file_time_type best_time{};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return best;
    if (!is_log_name(it->path().filename().string())) continue;
    std::error_code time_ec;
    const auto time = it->last_write_time(time_ec);
    if (time_ec) continue;
    if (!best || time >= best_time) {
      best = it->path();
      best_time = time;
    }
  }
  return best;
}

}  // namespace

std::vector<std::string> collect_log_tail(const fs::path& folder) {
  const auto chosen = newest_log(folder);
  if (!chosen) return {};
  // A FIFO or device named *.log is refused here: opening one would hang.
  auto tail = platform::read_file_tail(*chosen, kTailBytes);
  if (!tail) return {};
  std::string_view text = tail->bytes;
  if (tail->cut) {
    const size_t feed = text.find('\n');
    text = feed == std::string_view::npos ? std::string_view() : text.substr(feed + 1);
  }
  if (!is_valid_utf8(text)) return {};

  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t feed = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, feed == std::string_view::npos ? std::string_view::npos : feed - pos);
    if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    pos = feed + 1;
  }
  std::vector<std::string> out;
  const size_t first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
  for (size_t i = first; i < lines.size(); ++i) out.push_back(scrub_report_text(lines[i]));
  return out;
}

}  // namespace tarnel::app
