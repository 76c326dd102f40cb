// The minisign check of a downloaded update, run on the bytes in memory
// before anything is written to disk.
//
// Both the public key and the signature arrive as Base64 of the whole
// minisign file: the key file (an untrusted comment line, then the key line
// "Ed" + key id + Ed25519 key) and the .minisig file (an untrusted comment,
// the signature line "Ed" or "ED" + key id + signature, the trusted comment
// and the global signature over signature and trusted comment). "ED" signs
// the BLAKE2b-512 of the body, "Ed" the body itself.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnel::app {

inline constexpr std::string_view kInvalidEncodingText = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnexpectedAlgorithmText = "Unexpected signature algorithm";
inline constexpr std::string_view kDifferentKeyText =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailedText = "The signature verification failed";
inline constexpr std::string_view kNoSignedVersionText =
    "The update signature names no version in its trusted comment.";

// The sentence for a package signed for `signed_version` while the endpoint
// announced `announced`.
std::string signed_version_mismatch(std::string_view signed_version, std::string_view announced);

// Checks `body` against `signature` with `public_key` (both Base64 as
// above), then that the trusted comment carries "version:<announced>" as one
// of its blank-separated fields. The trusted comment is read only after the
// global signature has proven it. Fails with the texts above, checked in the
// order encoding, algorithm, key id, signatures, version.
Result<void> verify_minisign(std::string_view body, std::string_view signature, std::string_view public_key,
                             std::string_view announced_version);

}  // namespace tarnel::app
