/*
 * Turns fuzz input into files for readers that take a path, and ends the process when a check or a
 * setup step fails. Text input goes through split_parts and then write_zip, while bytes that need
 * no packing go straight to write_file. Callers place these files in one scratch directory, shared
 * by a process's inputs.
 */
#include "fuzz_support.h"

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fuzz {

void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "fuzz property failed: %s\n", what);
  if (!detail.empty())
    std::fprintf(stderr, "  detail: %.*s\n", static_cast<int>(detail.size()), detail.data());
  // Aborting skips atexit handlers, so the scratch directory stays behind after a failure.
  std::abort();
}

namespace {
std::filesystem::path make_scratch() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tarnel-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) fail("mkdtemp");
  // The atexit handler takes a plain function pointer, so its lambda cannot capture; the path must
  // be static.
  static std::string removed = tmpl;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(removed, ec);
  });
  return tmpl;
}
}  // namespace

const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = make_scratch();
  return dir;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) fail("write_file", path.string());
}

Parts split_parts(std::string_view text) {
  Parts parts;
  size_t pos = 0;
  bool in_part = false;
  // Text before the first header is dropped: "x\n=== a\ny\nz" gives one part, "a", holding "y\nz".
  // With <=, a final newline causes one more pass over an empty line, which adds nothing.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.starts_with("=== ")) {
      parts.emplace_back(std::string(line.substr(4)), std::string());
      in_part = true;
    } else if (in_part) {
      parts.back().second.append(line);
      if (end < text.size()) parts.back().second.push_back('\n');
    }
    pos = end + 1;
  }
  return parts;
}

void write_zip(const std::filesystem::path& path, const Parts& parts) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) fail("zip_open", path.string());
  for (const auto& [name, contents] : parts) {
    // libzip keeps the buffer until zip_close; the parts outlive it.
    zip_source_t* src = zip_source_buffer(zip, contents.data(), contents.size(), 0);
    if (!src) fail("zip_source_buffer");
    // On success the archive owns the source, so only a failed add frees it. A repeated name
    // replaces the earlier entry.
    zip_int64_t index = zip_file_add(zip, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // A name libzip refuses (empty, ...) is left out: the archive is still
      // an input worth reading.
      zip_source_free(src);
      continue;
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(zip) != 0) {
    // A failed close leaves the archive open, so it is discarded here.
    zip_discard(zip);
    fail("zip_close", path.string());
  }
}

}  // namespace fuzz
