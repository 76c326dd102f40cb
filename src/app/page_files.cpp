// Reading the embedded page files and answering the web view's requests for
// them. The shell's scheme handler calls serve_page_file for every request of
// the page's origin, from any thread.
#include "app/page_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace tarnel::app {

std::optional<std::string> EmbeddedAssets::read_asset(std::string_view path) const {
  auto it = std::find_if(files_.begin(), files_.end(), [&](const AssetEntry& e) { return e.path == path; });
  if (it == files_.end()) return std::nullopt;

  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  std::string out;
  out.resize(std::max<std::size_t>(it->compressed.size(), 64));
  const uint8_t* in = it->compressed.data();
  std::size_t in_left = it->compressed.size();
  std::size_t produced = 0;
  for (;;) {
    uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + produced;
    std::size_t out_left = out.size() - produced;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &next_out, nullptr);
    produced = out.size() - out_left;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    // An error, or input that ends before the stream does: a damaged file
    // reads as no file.
    return std::nullopt;
  }
  // Bytes after the end of the stream mean the entry is not one stream.
  if (in_left != 0) return std::nullopt;
  out.resize(produced);
  return out;
}

std::vector<PolicyHash> EmbeddedAssets::asset_hashes(std::string_view html_path) const {
  std::vector<PolicyHash> all(global_.begin(), global_.end());
  for (const PageHashes& page : pages_) {
    if (page.html_path == html_path) all.insert(all.end(), page.hashes.begin(), page.hashes.end());
  }
  return all;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2E" becomes "."; a "%" without two hex digits stays as written.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string content_type_of(std::string_view path) {
  if (ends_with(path, ".html")) return "text/html";
  // WebKit refuses a module script served without a script type.
  if (ends_with(path, ".js")) return "text/javascript";
  if (ends_with(path, ".css")) return "text/css";
  if (ends_with(path, ".png")) return "image/png";
  if (ends_with(path, ".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// Adds each hash of its kind to the sources of `directive`, or adds the
// directive when the policy lacks it.
void add_sources(std::string& policy, std::string_view directive, const std::vector<PolicyHash>& hashes,
                 PolicyHash::Kind kind) {
  std::string sources;
  for (const PolicyHash& h : hashes) {
    if (h.kind == kind) sources.append(" ").append(h.source);
  }
  if (sources.empty()) return;
  std::size_t start = 0;
  while (start < policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    std::size_t name = policy.find_first_not_of(' ', start);
    if (name < end && std::string_view(policy).substr(name, end - name).starts_with(directive) &&
        (name + directive.size() == end || policy[name + directive.size()] == ' ')) {
      policy.insert(end, sources);
      return;
    }
    start = end + 1;
  }
  policy.append(policy.empty() ? "" : "; ").append(directive).append(sources);
}

}  // namespace

PageResponse serve_page_file(const EmbeddedAssets& assets, std::string_view path, std::string_view policy) {
  if (ends_with(path, "/")) path.remove_suffix(1);
  std::string name = percent_decode(path);
  if (name.empty() || name == "/") {
    name = "index.html";
  } else if (name.front() == '/') {
    name.erase(0, 1);
  }

  // Every path that names no file shows the page document, so a reload of
  // one of the page's own routes still shows the page. Only table paths are
  // looked up: nothing here reaches the disk, whatever the path holds.
  std::string found_path;
  std::optional<std::string> body;
  for (std::string candidate :
       {"/" + name, "/" + name + ".html", "/" + name + "/index.html", std::string("/index.html")}) {
    body = assets.read_asset(candidate);
    if (body) {
      found_path = std::move(candidate);
      break;
    }
  }
  PageResponse response;
  if (!body) {
    response.status = 500;
    response.content_type = "text/plain";
    response.body = "the page file for \"" + name + "\" could not be read, nor the page document";
    return response;
  }
  response.content_type = content_type_of(found_path);
  response.body = std::move(*body);
  if (ends_with(found_path, ".html")) {
    std::vector<PolicyHash> hashes = assets.asset_hashes(found_path);
    std::string csp(policy);
    add_sources(csp, "script-src", hashes, PolicyHash::Kind::Script);
    add_sources(csp, "style-src", hashes, PolicyHash::Kind::Style);
    response.content_security_policy = std::move(csp);
  }
  return response;
}

}  // namespace tarnel::app
