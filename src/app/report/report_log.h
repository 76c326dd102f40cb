// The tail of the desktop program's log file, which crash reports and
// problem reports both carry.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnel::app {

// The last 40 lines of the desktop program's log, "tarnel.log" in `folder`,
// each scrubbed. Other logs of the folder (the connector's sessions write
// "connector.log" there) are never taken, however new. Lines end at line
// feeds, a carriage return before one is dropped, and a final line feed adds
// no empty line. Only a regular file is read, at most its last 4 MiB (a line
// cut there is dropped); a missing folder or file, a file that cannot be read
// or is not UTF-8 give an empty list. Never fails.
std::vector<std::string> collect_log_tail(const std::filesystem::path& folder);

}  // namespace tarnel::app
