// The text of an operating-system error, as every message that embeds one
// shows it: the system's own sentence, then " (os error N)".
#pragma once

#include <string>

#include "common/error.h"

namespace tarnel::platform {

// "No such file or directory (os error 2)" for ENOENT.
std::string os_error_text(int code);

// An AppError::Io for errno `code`.
AppError os_error(int code);

// An AppError::Io for the current errno; call right after the failing call.
AppError last_os_error();

}  // namespace tarnel::platform
