// The archive writer as a test step: a failure to write fails the test.
#include "zip_writer.h"

#include <gtest/gtest.h>

namespace tarnel::test {

void write_zip(const std::filesystem::path& path, const ZipMembers& members) {
  const std::string error = write_zip_file(path, members);
  ASSERT_EQ(error, "") << path;
}

}  // namespace tarnel::test
