// The tail of the desktop program's log file, which crash reports and
// problem reports both carry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::app {

// Our own log rolls over well below this; a larger file is someone else's
// and is read from here on only.
inline constexpr uint64_t kLogTailBytes = 4 * 1024 * 1024;

// The last 40 lines of the desktop program's log, "tarnel.log" in `folder`,
// each rebuilt as the program writes its records (log_line_in_writer_form:
// a line of another build or program is "[value]") and scrubbed. Other logs of the folder (the connector's
// sessions write "connector.log" there) are never taken, however new. Lines end at line feeds, a carriage
// return before one is dropped, and a final line feed adds no empty line. Only a regular file is read, at
// most its last 4 MiB (a line cut there is dropped); a missing folder or file, a file that cannot be read or
// is not UTF-8 give an empty list. Never fails.
std::vector<std::string> collect_log_tail(const std::filesystem::path& folder);

// The same lines from the log's last bytes as read elsewhere (a fatal
// signal's record keeps them): `cut` says bytes before them were left out,
// so the first line is partial and dropped.
std::vector<std::string> log_tail_lines(std::string_view tail, bool cut);

}  // namespace tarnel::app
