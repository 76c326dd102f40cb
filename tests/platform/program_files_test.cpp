// The `tarnel` front: it hands every start over to the desktop program or,
// for "--mcp", to the connector beside its real self, with the arguments and
// the environment unchanged.
#include "platform/program_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "temp_dir.h"

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status;
  std::string output;
};

Ran run(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  std::string out;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A version folder with the real front and two stand-ins that say who
    // they are and what they got; users start it through a link elsewhere.
    fs::create_directories(version);
    fs::copy_file(TARNEL_FRONT, version / "tarnel");
    for (const char* program : {"tarnel-desktop", "tarnel-connector"}) {
      tarnel::test::write_file(version / program, std::string("#!/bin/sh\nprintf '%s|' ") + program +
                                                      " \"$TARNEL_PROBE\" \"$@\"\n");
      fs::permissions(version / program, fs::perms::owner_all);
    }
    fs::create_directories(dir / "bin");
    fs::create_symlink(version / "tarnel", dir / "bin" / "tarnel");
  }

  std::string front() const { return "TARNEL_PROBE=env '" + (dir / "bin" / "tarnel").string() + "'"; }

  tarnel::test::TempDir dir;
  fs::path version = dir / "versions" / "0.1.7";
};

TEST_F(FrontTest, FirstArgumentChoosesTheProgram) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "tarnel-desktop|env|"},
      {" --mcp", "tarnel-connector|env|--mcp|"},
      {" --mcp 'two words' ''", "tarnel-connector|env|--mcp|two words||"},
      {" --hidden", "tarnel-desktop|env|--hidden|"},
      {" x --mcp", "tarnel-desktop|env|x|--mcp|"},
      {" --MCP", "tarnel-desktop|env|--MCP|"},
      {" --mcp=1", "tarnel-desktop|env|--mcp=1|"},
  };
  for (const auto& [arguments, expected] : cases) {
    const Ran ran = run(front() + arguments);
    EXPECT_EQ(ran.status, 0) << arguments;
    EXPECT_EQ(ran.output, expected) << arguments;
  }
}

TEST_F(FrontTest, MissingProgramIsNamedWithTheReason) {
  fs::remove(version / "tarnel-connector");
  const Ran ran = run(front() + " --mcp");
  EXPECT_EQ(ran.status, 127);
  EXPECT_EQ(ran.output, "tarnel: cannot start " + (version / "tarnel-connector").string() +
                            ": No such file or directory\n");
  // The other program is still reached.
  EXPECT_EQ(run(front()).output, "tarnel-desktop|env|");
}

}  // namespace
}  // namespace tarnel::platform
