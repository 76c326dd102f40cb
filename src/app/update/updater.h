// The updater: where releases are announced, how a release is read, and the
// download with its signature check. It is configured by the build
// (UpdaterConfig) and knows nothing of the program's state; updates.h keeps
// the found update and tells the page.
//
// The release description at the endpoint is one JSON object:
//   {"version": "0.2.0", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// where "notes" may be absent or null and "signature" is the Base64 of the
// package's .minisig file (update_signature.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnel::app {

struct UpdaterConfig {
  std::string endpoint;
  // Base64 of the minisign public-key file.
  std::string pubkey;
  // The one certificate authority to trust; empty trusts the system's.
  std::filesystem::path ca_file;
};

// The endpoint and key this program was built with (build settings
// TARNEL_UPDATE_ENDPOINT and TARNEL_UPDATE_PUBKEY), the system's
// authorities.
UpdaterConfig built_in_updater_config();

// A release found newer than the running program: what the page sees
// (version, notes) and what the download needs (address, signature).
struct UpdateHandle {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

inline constexpr std::string_view kNoEndpointText = "Updater does not have any endpoints set.";
inline constexpr std::string_view kInsecureEndpointText =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kInvalidReleaseText =
    "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kInsecureDownloadText = "The update download address must use https.";
inline constexpr std::string_view kPackageTooLargeText = "The update package is larger than 256 MiB.";

// This build's key in "platforms": "linux-" and the processor architecture.
std::string platform_key();

// The platforms entry `platform` of a release description. A description
// that is not a JSON object, lacks "version", "platforms" or the entry's
// "url" or "signature", carries a field of the wrong type or a version that
// is not a semantic version fails with kInvalidReleaseText; one without
// the entry fails with "the platform `{}` was not found in the response
// `platforms` object".
Result<UpdateHandle> read_release_description(std::string_view body, std::string_view platform);

// Fetches the release description from `config.endpoint` (1 MiB and 30 s
// at most, redirects only to https) and answers the release when it is newer
// than `running_version`, else nothing. Failures: the texts above; a
// failed transfer (no connection, time-out, certificate refused) is "tarnel
// couldn't reach tarnel.app. Check your internet connection and try again.",
// the HTTPS client's own text going to the log. Blocks.
Result<std::optional<UpdateHandle>> check_release(const UpdaterConfig& config,
                                                  std::string_view running_version);

// Downloads the package of `update` (https only; Accept
// "application/octet-stream", User-Agent "tarnel-updater/<running
// version>"; 256 MiB at most, 15 s to connect, abandoned below 1 KiB/s
// for 60 s) and checks its signature against `config.pubkey`. Gives the
// verified bytes; nothing is written anywhere. An answer outside 200-299
// fails with "Download request failed with status: 404 Not Found". Blocks.
Result<std::string> download_verified(const UpdaterConfig& config, const UpdateHandle& update);

}  // namespace tarnel::app
