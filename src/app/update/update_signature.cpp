// Minisign verification on libsodium.
#include "app/update/update_signature.h"

#include <sodium.h>

#include <array>
#include <optional>
#include <vector>

#include <fmt/format.h>

namespace tarnel::app {

namespace {

constexpr size_t kKeyIdBytes = 8;

std::optional<std::string> base64_decode(std::string_view text) {
  // Four characters give three bytes; the extra 3 make up for the division rounding down. A
  // 56-character key line gets room for 45 bytes and is cut to its real 42 below.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // No characters are ignored, so a blank or line feed inside the text is refused. Because `end`
  // is passed, libsodium stops at the first foreign character without calling it an error; the
  // comparison with the text's end turns that into a failure.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines of a minisign file; a final line feed ends the last line, a
// carriage return before a line feed is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, so the decoded file must outlive them; both readers below keep it
  // in a local and copy out what they return.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

struct PublicKey {
  std::string key_id;
  std::string key;
};

// The parts of a decoded signature file. `trusted_comment` is kept without its prefix, because the
// global signature is checked over the text after it.
struct Signature {
  std::string algorithm;
  std::string key_id;
  std::string signature;
  std::string trusted_comment;
  std::string global_signature;
};

// The key file's second line, decoded: "Ed", key id, 32-byte key.
Result<PublicKey> read_public_key(std::string_view encoded) {
  // Base64 is undone twice: once for the file as a whole, then for the key line inside it. The
  // first line is skipped unread.
  auto file = base64_decode(encoded);
  if (!file) return AppError::invalid(std::string(kInvalidEncodingText));
  auto lines = lines_of(*file);
  if (lines.size() < 2) return AppError::invalid(std::string(kInvalidEncodingText));
  auto raw = base64_decode(lines[1]);
  // The exact size is settled before the cuts below, so substr can't run past the end and the key
  // has its full 32 bytes.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES) {
    return AppError::invalid(std::string(kInvalidEncodingText));
  }
  if (raw->compare(0, 2, "Ed") != 0) return AppError::invalid(std::string(kUnexpectedAlgorithmText));
  return PublicKey{raw->substr(2, kKeyIdBytes), raw->substr(2 + kKeyIdBytes)};
}

// Uses lines two to four of the decoded file: the signature, the trusted comment and the global
// signature. The first line and any after the fourth are ignored. The algorithm is only copied
// here; verify_minisign judges it.
Result<Signature> read_signature(std::string_view encoded) {
  auto file = base64_decode(encoded);
  if (!file) return AppError::invalid(std::string(kInvalidEncodingText));
  auto lines = lines_of(*file);
  constexpr std::string_view kTrustedPrefix = "trusted comment: ";
  if (lines.size() < 4 || !lines[2].starts_with(kTrustedPrefix)) {
    return AppError::invalid(std::string(kInvalidEncodingText));
  }
  auto raw = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return AppError::invalid(std::string(kInvalidEncodingText));
  }
  Signature s;
  s.algorithm = raw->substr(0, 2);
  s.key_id = raw->substr(2, kKeyIdBytes);
  s.signature = raw->substr(2 + kKeyIdBytes);
  s.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  s.global_signature = std::move(*global);
  return s;
}

// libsodium takes the signature and the key as bare pointers and reads 64 and 32 bytes, so both
// sizes must be checked beforehand, as the two readers do.
bool ed25519_ok(std::string_view signature, std::string_view message, std::string_view key) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

// The value of the "version:" field among the comment's blank- or
// tab-separated fields.
std::optional<std::string_view> signed_version(std::string_view comment) {
  constexpr std::string_view kField = "version:";
  size_t i = 0;
  while (i < comment.size()) {
    while (i < comment.size() && (comment[i] == ' ' || comment[i] == '\t')) ++i;
    // After trailing blanks, i equals the size; the field is then empty and the loop ends.
    size_t end = comment.find_first_of(" \t", i);
    if (end == std::string_view::npos) end = comment.size();
    std::string_view field = comment.substr(i, end - i);
    // The first such field wins: "timestamp:1", a tab and "version:1.2.3" give "1.2.3".
    if (field.starts_with(kField)) return field.substr(kField.size());
    i = end;
  }
  return std::nullopt;
}

}  // namespace

std::string signed_version_mismatch(std::string_view signed_version, std::string_view announced) {
  return fmt::format(
      "The update was signed for version {} but the update endpoint announced version {}. The endpoint "
      "response "
      "may have been tampered with to force installing a different release.",
      signed_version, announced);
}

Result<void> verify_minisign(std::string_view body, std::string_view signature, std::string_view public_key,
                             std::string_view announced_version) {
  // A repeated call gives 1 rather than 0, so only a negative result is a failure.
  if (sodium_init() < 0) return AppError::invalid(std::string(kVerificationFailedText));
  TRY_ASSIGN(const PublicKey key, read_public_key(public_key));
  TRY_ASSIGN(const Signature sig, read_signature(signature));
  if (sig.algorithm != "Ed" && sig.algorithm != "ED")
    return AppError::invalid(std::string(kUnexpectedAlgorithmText));
  // Compared before any signature check, so a package signed with another key gets its own message
  // instead of a general verification failure.
  if (sig.key_id != key.key_id) return AppError::invalid(std::string(kDifferentKeyText));

  std::string message;
  // "ED" signs the 64-byte BLAKE2b digest of the body, "Ed" the body itself; `message` stays empty
  // for "Ed".
  if (sig.algorithm == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(body.data()),
                       body.size(), nullptr, 0);
    message.assign(reinterpret_cast<const char*>(digest.data()), digest.size());
  }
  if (!ed25519_ok(sig.signature, sig.algorithm == "ED" ? std::string_view(message) : body, key.key)) {
    return AppError::invalid(std::string(kVerificationFailedText));
  }
  // The global signature covers the first signature's bytes followed by the comment, which ties
  // the comment to this body. It has to hold before the version is taken from the comment.
  const std::string signed_part = sig.signature + sig.trusted_comment;
  if (!ed25519_ok(sig.global_signature, signed_part, key.key)) {
    return AppError::invalid(std::string(kVerificationFailedText));
  }
  auto version = signed_version(sig.trusted_comment);
  if (!version) return AppError::invalid(std::string(kNoSignedVersionText));
  // Compared as text, not as version numbers: "1.2.0" and "v1.2.0" count as different.
  if (*version != announced_version)
    return AppError::invalid(signed_version_mismatch(*version, announced_version));
  return {};
}

}  // namespace tarnel::app
