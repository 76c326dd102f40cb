// Running a piece of a test as an ordinary user would, as far as the rights
// of files and folders go: the tests often run as root in CI, and root reads
// a mode-000 file and watches any folder.
#pragma once

#include <functional>

namespace tarnel::test {

// Runs `body` on a thread of its own without the capabilities that let root
// pass over the rights of files and folders (CAP_DAC_OVERRIDE,
// CAP_DAC_READ_SEARCH), so that they apply to it as to any user.
// Capabilities belong to each thread; the caller's own keeps them. False
// (and `body` not run) when they could not be dropped.
bool without_root_file_rights(const std::function<void()>& body);

}  // namespace tarnel::test
