// What the update tests make per run with the real tools: minisign key
// pairs and signatures (the `minisign` command), packages (`tar`), and the
// Base64 the release description carries.
#pragma once

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/program_files.h"
#include "temp_dir.h"

namespace tarnel::app::test {

namespace fs = std::filesystem;

inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::string unbase64(std::string_view text) {
  std::string out(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64");
  }
  out.resize(length);
  return out;
}

struct MinisignKey {
  fs::path secret;
  // Base64 of the public-key file, as the build setting holds it.
  std::string pubkey;
};

// A fresh key pair without a password in `dir`.
inline MinisignKey make_key(const fs::path& dir, const std::string& name) {
  const fs::path pub = dir / (name + ".pub");
  const fs::path sec = dir / (name + ".key");
  run("minisign -G -W -f -p " + quoted(pub) + " -s " + quoted(sec));
  return MinisignKey{sec, base64(tarnel::test::read_file(pub))};
}

// Base64 of the .minisig of `file` with `trusted_comment`; `legacy` signs
// the bytes themselves ("Ed"), else their BLAKE2b-512 ("ED").
inline std::string sign(const MinisignKey& key, const fs::path& file, const std::string& trusted_comment,
                        bool legacy = false) {
  const fs::path sig = file.string() + ".minisig";
  fs::remove(sig);
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(key.secret) + " -m " + quoted(file) +
      " -x " + quoted(sig) + " -t " + quoted(trusted_comment));
  return base64(tarnel::test::read_file(sig));
}

// The lines of the .minisig inside `signature`.
inline std::vector<std::string> signature_lines(const std::string& signature) {
  const std::string file = unbase64(signature);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < file.size()) {
    size_t nl = file.find('\n', start);
    if (nl == std::string::npos) nl = file.size();
    lines.push_back(file.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// `signature` with line `index` (0-based) of its .minisig replaced by
// `line`, encoded again.
inline std::string with_line(const std::string& signature, size_t index, const std::string& line) {
  std::vector<std::string> lines = signature_lines(signature);
  lines.at(index) = line;
  std::string joined;
  for (const std::string& l : lines) joined += l + "\n";
  return base64(joined);
}

// The files of a good package in `dir`: every program of a version, each a
// small script naming itself and `version`.
inline void write_program_files(const fs::path& dir, const std::string& version) {
  for (const char* program : tarnel::platform::kProgramFiles) {
    const std::string name = program;
    const std::string word = name == "tarnel" ? "tarnel" : name == "tarnel-reader" ? "reader" : name;
    tarnel::test::write_file(dir / name, "#!/bin/sh\necho " + word + " " + version + "\n");
    fs::permissions(dir / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
}

// The members of a good package, then `extra`.
inline std::vector<std::string> program_members(const std::vector<std::string>& extra = {}) {
  std::vector<std::string> out(std::begin(tarnel::platform::kProgramFiles),
                               std::end(tarnel::platform::kProgramFiles));
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// `tar -czf` of `members` (as tar is given them, run in `from`), with -P so
// that names like "../x" and "/x" are kept as written.
inline std::string make_tar(const fs::path& from, const std::vector<std::string>& members,
                            const fs::path& out) {
  std::string command = "cd " + quoted(from) + " && tar -czPf " + quoted(out);
  for (const std::string& m : members) command += " " + quoted(m);
  run(command);
  return tarnel::test::read_file(out);
}

// Every name under `root` with what it is: a link's target, a file's bytes
// and whether it is executable, or "folder".
inline std::map<std::string, std::string> listing(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).string();
    if (it->is_symlink()) {
      out[name] = "link -> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      out[name] = "folder";
    } else {
      const bool exec = (fs::status(it->path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
      out[name] = (exec ? "exec " : "file ") + tarnel::test::read_file(it->path());
    }
  }
  return out;
}

// A user-level install of 0.1.7 (and an older 0.1.5) at `root`.
inline void make_layout(const fs::path& root) {
  write_program_files(root / "versions" / "0.1.7", "0.1.7");
  write_program_files(root / "versions" / "0.1.5", "0.1.5");
  fs::create_directory_symlink("versions/0.1.7", root / "current");
}

}  // namespace tarnel::app::test
