// The page's files (document, script, style sheet, mark), compiled into the
// program brotli-compressed, and the answers the shell gives the web view for
// requests to the page's own origin. The table is generated at build time by
// ui/scripts/embed.mjs; nothing of the page is ever read from disk.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel::app {

// A content-security-policy source to add to the policy: "'sha256-…'".
struct PolicyHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string_view source;
};

// One embedded file: its path below the build folder ("/index.html"), one
// complete brotli stream of its bytes, and its size once decompressed.
struct AssetEntry {
  std::string_view path;
  std::span<const unsigned char> compressed;
  std::size_t size;
};

// The hashes of the inline scripts and styles of one HTML document.
struct PageHashes {
  std::string_view html_path;
  std::span<const PolicyHash> hashes;
};

// Read-only tables; every operation is safe on any thread at the same time.
class EmbeddedAssets {
 public:
  constexpr EmbeddedAssets(std::span<const AssetEntry> files, std::span<const PolicyHash> global,
                           std::span<const PageHashes> pages)
      : files_(files), global_(global), pages_(pages) {}

  // A hook for the shell at start-up; there is nothing to prepare.
  void setup() const {}

  // The decompressed bytes of the file at `path` (compared byte for byte), or
  // nothing when the table has no such path or its stream does not
  // decompress. Nothing is cached: every call decompresses anew.
  std::optional<std::string> read_asset(std::string_view path) const;

  // The file table in table order, with each file's still compressed bytes.
  std::span<const AssetEntry> list_assets() const { return files_; }

  // The hashes that apply to every page, then those of the document at
  // `html_path` when the table has it.
  std::vector<PolicyHash> asset_hashes(std::string_view html_path) const;

 private:
  std::span<const AssetEntry> files_;
  std::span<const PolicyHash> global_;
  std::span<const PageHashes> pages_;
};

// The page's own files, as built.
const EmbeddedAssets& embedded_assets();

// The page's content-security policy before the hashes of a document are
// added to it; the document's meta tag holds the same policy with them.
std::string_view page_content_policy();

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  // Set for HTML documents only.
  std::optional<std::string> content_security_policy;
};

// The answer to a request of the page's origin for `path` (the request's
// path, still percent-encoded). A path that names no file gets the page
// document, so the page's own routes reload into it; only when the document
// itself cannot be read is the answer a 500 with the error as text. `policy`
// is the policy that HTML answers carry, with the document's hashes added.
PageResponse serve_page_file(const EmbeddedAssets& assets, std::string_view path, std::string_view policy);

}  // namespace tarnel::app
