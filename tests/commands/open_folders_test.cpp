// The logs folder: created when nothing was logged yet, then opened; an
// opener that cannot start is the command's error.
#include "commands/open_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "command_fixture.h"
#include "opener_stub.h"

namespace tarnel::commands::testing {
namespace {

namespace fs = std::filesystem;

TEST_F(CommandTest, TheLogsFolderIsCreatedThenOpened) {
  test::TempDir state;
  const char* old = getenv("XDG_STATE_HOME");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  const fs::path logs = state / "app.tarnel.desktop" / "logs";
  {
    test::OpenerStub opener;
    EXPECT_EQ(call("open_logs_folder"), ok("null"));
    EXPECT_TRUE(fs::is_directory(logs));
    EXPECT_EQ(opener.arguments(1), std::vector<std::string>{logs.string()});
  }
  {
    test::OpenerStub opener(test::OpenerStub::Mode::CannotRun);
    EXPECT_EQ(call("open_logs_folder"),
              error("Failed to execute child process “xdg-open” (Permission denied)"));
  }
  if (saved)
    setenv("XDG_STATE_HOME", saved->c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace tarnel::commands::testing
