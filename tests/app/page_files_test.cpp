// The embedded page: reading files from the compressed table, the answers to
// the web view's requests (fallback to the document, the policy header), and
// the built table against the build folder it was made from.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/page_files.h"

namespace tarnel::app {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> compress(std::string_view text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(4, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A small table built the way embed.mjs builds the real one, with streams
// that can be damaged on purpose.
struct Table {
  std::vector<std::string> paths;
  std::vector<std::vector<unsigned char>> streams;
  std::vector<AssetEntry> entries;
  std::vector<PolicyHash> global{{PolicyHash::Kind::Script, "'sha256-abc='"}};
  std::vector<PageHashes> pages{{"/index.html", {}}};

  void add(std::string path, std::vector<unsigned char> stream) {
    paths.push_back(std::move(path));
    streams.push_back(std::move(stream));
  }
  EmbeddedAssets assets() {
    entries.clear();
    for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], streams[i], 0});
    return EmbeddedAssets(entries, global, pages);
  }
};

constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";
constexpr std::string_view kPolicyWithHash =
    "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline'";

Table page_table() {
  Table t;
  t.add("/assets/app.js", compress("console.log(1)"));
  t.add("/index.html", compress("<!doctype html><div id=root></div>"));
  t.add("/logo.png", compress("\x89PNG"));
  return t;
}

TEST(ServePageFile, AnswersFilesAndFallsBackToTheDocument) {
  Table table = page_table();
  EmbeddedAssets assets = table.assets();
  struct Case {
    std::string_view path, body, type;
    bool policy;
  } cases[] = {
      {"/", "<!doctype html><div id=root></div>", "text/html", true},
      {"", "<!doctype html><div id=root></div>", "text/html", true},
      {"/index.html", "<!doctype html><div id=root></div>", "text/html", true},
      {"/review", "<!doctype html><div id=root></div>", "text/html", true},
      {"/review/", "<!doctype html><div id=root></div>", "text/html", true},
      {"/assets/missing.js", "<!doctype html><div id=root></div>", "text/html", true},
      {"/../x", "<!doctype html><div id=root></div>", "text/html", true},
      {"/%2E%2E/%2E%2E/etc/passwd", "<!doctype html><div id=root></div>", "text/html", true},
      {"/LOGO.PNG", "<!doctype html><div id=root></div>", "text/html", true},
      {"/logo%2Epng", "\x89PNG", "image/png", false},
      {"/logo.png", "\x89PNG", "image/png", false},
      {"/assets/app.js", "console.log(1)", "text/javascript", false},
      {"/assets%2fapp.js", "console.log(1)", "text/javascript", false},
  };
  for (const Case& c : cases) {
    PageResponse r = serve_page_file(assets, c.path, kPolicy);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(r.body, c.body) << c.path;
    EXPECT_EQ(r.content_type, c.type) << c.path;
    if (c.policy) {
      EXPECT_EQ(r.content_security_policy, std::optional<std::string>(kPolicyWithHash)) << c.path;
    } else {
      EXPECT_FALSE(r.content_security_policy) << c.path;
    }
  }
}

TEST(ServePageFile, DamagedStreamsReadAsMissing) {
  Table table = page_table();
  std::vector<unsigned char> script = table.streams[0];
  table.streams[0] = {0x1b, 0xff, 0xff, 0xff, 0x00, 0x12};  // not brotli
  table.streams[2].resize(table.streams[2].size() / 2);     // cut short
  table.add("/extra.css", compress("a{}"));
  table.streams.back().push_back(0x00);  // bytes after the stream
  EmbeddedAssets assets = table.assets();

  EXPECT_FALSE(assets.read_asset("/assets/app.js"));
  EXPECT_FALSE(assets.read_asset("/logo.png"));
  EXPECT_FALSE(assets.read_asset("/extra.css"));
  EXPECT_EQ(assets.read_asset("/index.html"), "<!doctype html><div id=root></div>");
  // A damaged file falls back to the document, like a missing one.
  PageResponse r = serve_page_file(assets, "/assets/app.js", kPolicy);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "text/html");
}

TEST(ServePageFile, WithoutADocumentTheAnswerIsAnError) {
  for (bool damaged : {false, true}) {
    Table table;
    table.add("/logo.png", compress("\x89PNG"));
    if (damaged) table.add("/index.html", {0x00, 0x01, 0x02});
    EmbeddedAssets assets = table.assets();
    PageResponse r = serve_page_file(assets, "/review", kPolicy);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.content_type, "text/plain");
    EXPECT_NE(r.body.find("review"), std::string::npos) << r.body;
    EXPECT_FALSE(r.content_security_policy);
    // The file that is there is still served.
    EXPECT_EQ(serve_page_file(assets, "/logo.png", kPolicy).status, 200);
  }
}

TEST(ServePageFile, LargeFilesDecompressWhole) {
  std::string big;
  for (int i = 0; big.size() < 1'000'000; ++i) big += std::to_string(i * 7919) + ",";
  Table table;
  table.add("/index.html", compress(big));
  EXPECT_EQ(table.assets().read_asset("/index.html"), big);
}

TEST(AssetHashes, GlobalThenThoseOfThePage) {
  PolicyHash style{PolicyHash::Kind::Style, "'sha256-style='"};
  Table table = page_table();
  table.pages = {{"/index.html", std::span<const PolicyHash>(&style, 1)}};
  EmbeddedAssets assets = table.assets();
  auto hashes = assets.asset_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 2u);
  EXPECT_EQ(hashes[0].source, "'sha256-abc='");
  EXPECT_EQ(hashes[1].source, "'sha256-style='");
  EXPECT_EQ(assets.asset_hashes("/other.html").size(), 1u);
  EXPECT_EQ(serve_page_file(assets, "/", kPolicy).content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline' "
            "'sha256-style='");
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string sha256_source(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

TEST(BuiltPage, TableHoldsTheBuildFolderAndTheScriptsHash) {
  const fs::path dist = TARNEL_UI_DIST;
  const EmbeddedAssets& assets = embedded_assets();

  std::vector<std::string> on_disk;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file()) on_disk.push_back("/" + fs::relative(e.path(), dist).generic_string());
  }
  std::sort(on_disk.begin(), on_disk.end());
  std::vector<std::string> in_table;
  for (const AssetEntry& e : assets.list_assets()) {
    in_table.emplace_back(e.path);
    auto bytes = assets.read_asset(e.path);
    ASSERT_TRUE(bytes) << e.path;
    EXPECT_EQ(*bytes, read_file(dist / e.path.substr(1))) << e.path;
    EXPECT_EQ(bytes->size(), e.size) << e.path;
  }
  EXPECT_EQ(in_table, on_disk);
  EXPECT_NE(std::find(in_table.begin(), in_table.end(), "/logo.png"), in_table.end());

  const std::string html = *assets.read_asset("/index.html");
  std::smatch script, meta;
  ASSERT_TRUE(
      std::regex_search(html, script, std::regex(R"re(<script type="module" crossorigin src="([^"]+)")re")));
  ASSERT_TRUE(std::regex_search(
      html, meta, std::regex(R"re(<meta http-equiv="Content-Security-Policy" content="([^"]+)")re")));
  const std::string hash = sha256_source(*assets.read_asset(script[1].str()));
  EXPECT_EQ(hash.size(), 53u);

  auto hashes = assets.asset_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_EQ(hashes[0].kind, PolicyHash::Kind::Script);
  EXPECT_EQ(hashes[0].source, hash);

  const std::string expected = "default-src 'self'; script-src 'self' " + hash +
                               "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src "
                               "'self'; object-src 'none'; base-uri 'none'; form-action 'none'";
  PageResponse r = serve_page_file(assets, "/", page_content_policy());
  EXPECT_EQ(r.content_security_policy, expected);
  EXPECT_EQ(meta[1].str(), expected);
  EXPECT_EQ(r.body, html);
}

}  // namespace
}  // namespace tarnel::app
