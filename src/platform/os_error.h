// The text of an operating-system error, as every message that embeds one
// shows it: the system's own sentence, then " (os error N)".
#pragma once

#include <string>

#include "common/error.h"

namespace tarnel::platform {

// "No such file or directory (os error 2)" for ENOENT.
std::string os_error_text(int code);

// An AppError::Io for errno `code`; ENOSPC and EDQUOT carry
// AppError::Cause::DiskFull.
AppError os_error(int code);

// An AppError::Io for the current errno; call right after the failing call.
AppError last_os_error();

// True when `error` is the system refusing this user access (EACCES, EPERM):
// a file that can't be read for lack of permission, which waiting does not
// change.
bool is_permission_denied(const AppError& error);

}  // namespace tarnel::platform
