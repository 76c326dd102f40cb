#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/dirs.h"

namespace tarnel::platform {
namespace {

// Sets or clears environment variables for one test and puts them back.
class ScopedEnv {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        ::unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Dirs, XdgFoldersWithHomeFallbacks) {
  ScopedEnv env;
  env.set("HOME", "/home/ann");
  env.set("XDG_DATA_HOME", nullptr);
  env.set("XDG_STATE_HOME", nullptr);
  env.set("TARNEL_DATA_DIR", nullptr);
  EXPECT_EQ(*data_dir(), "/home/ann/.local/share/app.tarnel.desktop");
  EXPECT_EQ(*log_dir(), "/home/ann/.local/state/app.tarnel.desktop/logs");
  EXPECT_EQ(*connector_data_dir(), *data_dir());

  env.set("XDG_DATA_HOME", "/data");
  env.set("XDG_STATE_HOME", "relative/ignored");
  EXPECT_EQ(*data_dir(), "/data/app.tarnel.desktop");
  EXPECT_EQ(*log_dir(), "/home/ann/.local/state/app.tarnel.desktop/logs");
}

TEST(Dirs, ConnectorFolderFromTheEnvironment) {
  ScopedEnv env;
  env.set("HOME", "/home/ann");
  env.set("TARNEL_DATA_DIR", "/srv/docs");
  EXPECT_EQ(*connector_data_dir(), "/srv/docs");
  // Set but empty still counts: the working folder.
  env.set("TARNEL_DATA_DIR", "");
  EXPECT_EQ(*connector_data_dir(), "");
}

TEST(Dirs, NoHomeIsAClearError) {
  ScopedEnv env;
  env.set("HOME", nullptr);
  env.set("XDG_DATA_HOME", nullptr);
  auto r = data_dir();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().display().find("home folder"), std::string::npos);
}

}  // namespace
}  // namespace tarnel::platform
