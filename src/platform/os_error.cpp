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
  return AppError::io(os_error_text(code), code);
}

AppError last_os_error() {
  return os_error(errno);
}

}  // namespace tarnel::platform
