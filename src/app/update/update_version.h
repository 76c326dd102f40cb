// Semantic versions (major.minor.patch, an optional pre-release after "-"
// and build metadata after "+"), as releases are announced and as the
// install's version folders are named. Only a text that parses here ever
// becomes a folder name, so a release description cannot steer the install
// to another place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::app {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  // Dot-separated identifiers of the pre-release; empty for a release.
  std::vector<std::string> pre;
  std::string build;
};

// The version `text` names, or nothing when it is not a semantic version:
// three numbers without leading zeros, identifiers of [0-9A-Za-z-] that are
// never empty, numeric pre-release identifiers without leading zeros.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers first, then a pre-release below its release, then the
// pre-release identifiers one by one (numbers below names, numbers by value,
// names by ASCII, a shorter list below a longer one). Build metadata is not
// compared. Negative, zero or positive.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace tarnel::app
