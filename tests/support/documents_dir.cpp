/*
 * Picks the first candidate base that is outside the system folders and can be created, and makes
 * a uniquely named folder in it. The destructor removes that folder with its contents but leaves
 * the base for later runs.
 */
#include "documents_dir.h"

#include <stdlib.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarnel::test {
namespace fs = std::filesystem;
namespace {

// The top-level folders the program treats as system folders; a base below
// one of them would make every folder rule refuse.
bool under_system_folder(const fs::path& p) {
  static const char* kSystem[] = {"bin",  "boot", "dev", "etc", "opt", "proc", "root", "run",
                                  "sbin", "srv",  "sys", "usr", "var", "snap", "tmp"};
  std::error_code ec;
  // Resolves links in the part of the path that exists, so a link into /tmp is judged by its
  // target and a base not yet made can still be checked.
  fs::path real = fs::weakly_canonical(p, ec);
  if (ec) real = p;
  auto it = real.begin();
  if (it == real.end() || ++it == real.end()) return true;  // "/" itself
  std::string top = it->string();
  // The prefix covers lib, lib64 and the like.
  if (top.rfind("lib", 0) == 0) return true;
  for (const char* s : kSystem)
    if (top == s) return true;
  return false;
}

std::vector<fs::path> candidates() {
  std::vector<fs::path> out;
  if (const char* v = std::getenv("TARNEL_TEST_DOCS"); v && *v) out.emplace_back(v);
  if (const char* home = std::getenv("HOME"); home && *home)
    out.push_back(fs::path(home) / ".cache/tarnel-tests");
  out.emplace_back("/home/tarnel-tests");
  return out;
}

}  // namespace

DocumentsDir::DocumentsDir() {
  for (const fs::path& base : candidates()) {
    if (under_system_folder(base)) continue;
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) continue;
    std::string templ = (base / "docs-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer.
    if (mkdtemp(templ.data())) {
      path_ = templ;
      return;
    }
  }
  throw std::runtime_error(
      "no folder outside the system folders to test in: set TARNEL_TEST_DOCS to a writable folder "
      "outside /tmp, /root, /var and the like");
}

DocumentsDir::~DocumentsDir() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace tarnel::test
