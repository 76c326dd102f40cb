#include "app/report/report_log.h"

#include "app/logging.h"
#include "app/report/report_scrub.h"
#include "app/report/report_templates.h"
#include "common/utf8.h"
#include "platform/file_read.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;

constexpr size_t kTailLines = 40;

}  // namespace

std::vector<std::string> collect_log_tail(const fs::path& folder) {
  // A FIFO or device in the log's place is refused here: opening one would
  // hang.
  auto tail = platform::read_file_tail(desktop_log_path(folder), kLogTailBytes);
  if (!tail) return {};
  return log_tail_lines(tail->bytes, tail->cut);
}

std::vector<std::string> log_tail_lines(std::string_view text, bool cut) {
  if (cut) {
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
  // Each line as the program writes its records, whatever wrote the file
  // (an older build, a copied data folder, another program): its values
  // placeholders, any other text "[value]"; then scrubbed.
  for (size_t i = first; i < lines.size(); ++i)
    out.push_back(scrub_report_text(log_line_in_writer_form(lines[i])));
  return out;
}

}  // namespace tarnel::app
