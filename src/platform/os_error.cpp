#include "platform/os_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tarnel::platform {

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the sentence, which may or may not live in buf.
  const char* sentence = strerror_r(code, buf, sizeof buf);
  return fmt::format("{} (os error {})", sentence, code);
}

AppError os_error(int code) {
  AppError error = AppError::io(os_error_text(code), code);
  if (code == ENOSPC || code == EDQUOT) return std::move(error).with_cause(AppError::Cause::DiskFull);
  return error;
}

bool is_permission_denied(const AppError& error) {
  return error.kind() == AppError::Kind::Io && (error.os_code() == EACCES || error.os_code() == EPERM);
}

AppError last_os_error() {
  return os_error(errno);
}

}  // namespace tarnel::platform
