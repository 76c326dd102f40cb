// Running the independent tools the conversion tests check outputs with
// (qpdf, pdfinfo, pdftotext, pdfimages, identify, unzip).
#pragma once

#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace tarnel::convert::testing {

struct Ran {
  int status;
  std::string out;
};

// Runs a shell command line built from the test's own constant parts and
// temporary paths; stderr is merged into the output.
inline Ran run(const std::string& cmd) {
  Ran r{-1, {}};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

inline void save(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  test::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline std::string text_of(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace tarnel::convert::testing
