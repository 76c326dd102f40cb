// The updater's check and download.
#include "app/update/updater.h"

#include <chrono>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/https_client.h"
#include "app/update/update_signature.h"
#include "app/update/update_version.h"
#include "common/json_reader.h"
#include "common/log.h"
#include "common/product.h"

#ifndef TARNEL_UPDATE_ENDPOINT
#error "TARNEL_UPDATE_ENDPOINT is defined by the build (CMakeLists.txt)"
#endif
#ifndef TARNEL_UPDATE_PUBKEY
#error "TARNEL_UPDATE_PUBKEY is defined by the build (CMakeLists.txt)"
#endif

namespace tarnel::app {

namespace {

using namespace std::chrono_literals;

// Turns a release description into an update handle and an update handle into verified package
// bytes. The check fetches the JSON from the configured endpoint, reads the entry for this build's
// platform and answers it only when its version is above the running one. The download later takes
// that handle, fetches its address and returns the body only after the signature check. No state
// is kept between the two steps; the handle carries everything from one to the other.
constexpr size_t kMaxReleaseBytes = 1 << 20;
constexpr size_t kMaxPackageBytes = size_t{256} << 20;

AppError invalid_release() {
  return AppError::invalid(std::string(kInvalidReleaseText));
}

// The pointer refers into `object` and is valid only while that document lives. Null means the key
// is absent; a key holding JSON null gives a non-null pointer, which the caller has to test
// separately.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

UpdaterConfig built_in_updater_config() {
  return UpdaterConfig{TARNEL_UPDATE_ENDPOINT, TARNEL_UPDATE_PUBKEY, {}};
}

std::string platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "linux-riscv64";
#else
#error "no update platform key for this architecture"
#endif
}

Result<UpdateHandle> read_release_description(std::string_view body, std::string_view platform) {
  // The nesting is tested on the raw text, so it has to come before the parser builds the
  // document.
  if (!json::nesting_within(body)) return invalid_release();
  // With exceptions turned off, malformed text gives a discarded value. That is not an object, so
  // the next test refuses it too.
  const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
  if (!doc.is_object()) return invalid_release();
  const nlohmann::json* version = member(doc, "version");
  const nlohmann::json* notes = member(doc, "notes");
  const nlohmann::json* platforms = member(doc, "platforms");
  if (version == nullptr || !version->is_string() || platforms == nullptr || !platforms->is_object()) {
    return invalid_release();
  }
  if (notes != nullptr && !notes->is_null() && !notes->is_string()) return invalid_release();
  UpdateHandle handle;
  handle.version = version->get<std::string>();
  // check_release dereferences a second parse of this version without testing it, so no handle may
  // leave here with a version that does not parse.
  if (!parse_semver(handle.version)) return invalid_release();
  if (notes != nullptr && notes->is_string()) handle.notes = notes->get<std::string>();
  const nlohmann::json* entry = member(*platforms, std::string(platform).c_str());
  // A well-formed release without a package for this platform gets its own message, apart from the
  // one for a malformed description.
  if (entry == nullptr) {
    return AppError::invalid(
        fmt::format("the platform `{}` was not found in the response `platforms` object", platform));
  }
  if (!entry->is_object()) return invalid_release();
  const nlohmann::json* url = member(*entry, "url");
  const nlohmann::json* signature = member(*entry, "signature");
  if (url == nullptr || !url->is_string() || signature == nullptr || !signature->is_string()) {
    return invalid_release();
  }
  handle.url = url->get<std::string>();
  handle.signature = signature->get<std::string>();
  return handle;
}

Result<std::optional<UpdateHandle>> check_release(const UpdaterConfig& config,
                                                  std::string_view running_version) {
  if (config.endpoint.empty()) return AppError::invalid(std::string(kNoEndpointText));
  if (!is_https_url(config.endpoint)) return AppError::invalid(std::string(kInsecureEndpointText));
  // Parsed before the request, so an unusable running version fails without any network traffic.
  const auto running = parse_semver(running_version);
  if (!running)
    return AppError::invalid(
        fmt::format("the running version {} is not a semantic version", running_version));

  HttpsGet request;
  request.url = config.endpoint;
  request.ca_file = config.ca_file;
  request.user_agent = fmt::format("tarnel-updater/{}", running_version);
  request.max_body = kMaxReleaseBytes;
  request.total_timeout = 30s;
  auto fetched = https_get(request);
  if (!fetched) {
    // The client's own words are for the log; the page says what the user can do.
    log::get("tarnel_lib::updates")->info("update check: {}", fetched.error());
    return AppError::invalid(unreachable_text());
  }
  const HttpsAnswer answer = std::move(fetched).value();
  // An answer that is too large or outside 200-299 gets the same text as a malformed description,
  // and its body is not parsed.
  if (answer.over_limit || answer.status < 200 || answer.status > 299) return invalid_release();

  TRY_ASSIGN(UpdateHandle handle, read_release_description(answer.body, platform_key()));
  // Equal or lower precedence counts as no update. With 0.2.0 running, 0.2.0 and 0.2.0+5 compare
  // as 0 and 0.2.0-rc.1 as -1, so all three give an empty answer, while 0.2.1 is returned.
  if (compare_semver(*parse_semver(handle.version), *running) <= 0) return std::optional<UpdateHandle>();
  return std::optional<UpdateHandle>(std::move(handle));
}

Result<std::string> download_verified(const UpdaterConfig& config, const UpdateHandle& update) {
  // The address comes from the release description and is not examined when that is read, so this
  // is where a plain http address is refused.
  if (!is_https_url(update.url)) return AppError::invalid(std::string(kInsecureDownloadText));
  HttpsGet request;
  request.url = update.url;
  request.ca_file = config.ca_file;
  request.user_agent = fmt::format("tarnel-updater/{}", kProductVersion);
  request.headers = {"Accept: application/octet-stream"};
  request.max_body = kMaxPackageBytes;
  request.connect_timeout = 15s;
  // The check sets a total time, but here the limit is on speed, so a large package on a slow but
  // steady line can still finish.
  request.low_speed_bytes = 1024;
  request.low_speed_time = 60s;
  TRY_ASSIGN(HttpsAnswer answer, https_get(request));
  if (answer.over_limit) return AppError::invalid(std::string(kPackageTooLargeText));
  if (answer.status < 200 || answer.status > 299) {
    return AppError::invalid(
        fmt::format("Download request failed with status: {}", status_text(answer.status)));
  }
  // This must stay ahead of the return: callers install the bytes without another check. Passing
  // the announced version also refuses a correctly signed package of another version, for example
  // one signed for 0.1.0 but announced as 0.3.0.
  TRY(verify_minisign(answer.body, update.signature, config.pubkey, update.version));
  return std::move(answer.body);
}

}  // namespace tarnel::app
