// The product's names, fixed at build time: what the program calls itself in
// messages, reports and the connector's server information, and the
// identifier that names its data folders, autostart file and instance guard.
#pragma once

#include <string_view>

#ifndef TARNEL_VERSION
#error "TARNEL_VERSION is defined by the build (CMakeLists.txt)"
#endif

namespace tarnel {

inline constexpr std::string_view kProductName = "tarnel";
inline constexpr std::string_view kProductVersion = TARNEL_VERSION;
inline constexpr std::string_view kAppIdentifier = "app.tarnel.desktop";
// The maker's web site: update and report endpoints, the report scrub rule.
inline constexpr std::string_view kMakerDomain = "tarnel.app";
inline constexpr std::string_view kWebsite = "https://tarnel.app";
// The product's name written out in words, shown in brackets behind it.
inline constexpr std::string_view kProductSpokenName = "Tidy And Rename, Nothing Ever Lost";
inline constexpr std::string_view kTagline = "Download anything. Never rename a file again.";

}  // namespace tarnel
