// The program's executables, side by side in one folder: `tarnel`, the small
// front that users, launch at sign-in and assistants start, hands over to
// the desktop program or to the connector, so that each loads only the
// libraries it needs (the connector none of the window's); `tarnel-reader`
// parses outside files. This header is kept free of the standard library's
// heavy parts: the front includes it and links nothing else.
#pragma once

namespace tarnel::platform {

inline constexpr const char* kFrontProgram = "tarnel";
inline constexpr const char* kDesktopProgram = "tarnel-desktop";
inline constexpr const char* kConnectorProgram = "tarnel-connector";
inline constexpr const char* kReaderProgram = "tarnel-reader";
// Every executable a complete version holds.
inline constexpr const char* kProgramFiles[] = {kFrontProgram, kDesktopProgram, kConnectorProgram,
                                                kReaderProgram};

// Replaces the running process with `program` from the running executable's
// own folder, with the same arguments (`argv[0]` as given) and environment.
// Returns only when that fails, after printing why on standard error as
// "<front>: cannot start <path>: <reason>".
void exec_sibling_program(const char* program, char** argv);

}  // namespace tarnel::platform
