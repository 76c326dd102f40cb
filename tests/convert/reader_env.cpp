// The conversion tests run the tarnel-reader built beside them (one folder up
// from the test program) unless TARNEL_READER names another.
#include <cstdlib>
#include <filesystem>

namespace {

const bool kReaderSet = [] {
  if (!std::getenv("TARNEL_READER")) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) setenv("TARNEL_READER", (self.parent_path().parent_path() / "tarnel-reader").c_str(), 1);
  }
  return true;
}();

}  // namespace
