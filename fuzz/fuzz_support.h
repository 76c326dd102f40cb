// What the fuzz targets share: a failed property stops the run with a message
// (libFuzzer keeps the input), a private scratch folder for the parsers that
// read files, and ZIP archives built from a text of named parts, so that the
// XML inside a workbook or a document is what the fuzzer mutates rather than
// the compressed bytes around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

// Prints `what` and aborts: the property the target checks did not hold.
[[noreturn]] void fail(const char* what, std::string_view detail = {});

#define FUZZ_CHECK(cond, detail)              \
  do {                                        \
    if (!(cond)) ::fuzz::fail(#cond, detail); \
  } while (0)

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process, made on first use and removed at exit.
const std::filesystem::path& scratch_dir();

void write_file(const std::filesystem::path& path, std::string_view bytes);

using Parts = std::vector<std::pair<std::string, std::string>>;

// The parts of a text of the form
//   === name/of/part.xml
//   contents...
//   === other.xml
//   ...
// Text before the first "=== " line is dropped.
Parts split_parts(std::string_view text);

// Writes the parts as a ZIP archive (stored, not compressed) at `path`.
void write_zip(const std::filesystem::path& path, const Parts& parts);

}  // namespace fuzz
