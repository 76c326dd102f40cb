// What the conversion request tests share: a real job store in a temporary
// folder, a documents folder on disk and one on tmpfs, and small real images
// and files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "documents_dir.h"
#include "store/conversion_files.h"
#include "store/job_queries.h"
#include "store/jobs.h"
#include "store/settings.h"
#include "store/settings_store.h"
#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::convert::testing {

inline int run_tool(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str());
}

// A PNG of `width` × `height`, made by ImageMagick.
inline void make_png(const std::filesystem::path& path, int width, int height) {
  ASSERT_EQ(run_tool("convert -size " + std::to_string(width) + "x" + std::to_string(height) + " xc:blue '" +
                     path.string() + "'"),
            0);
}

// A folder on tmpfs (/dev/shm), removed afterwards; another file system than
// the documents folder, for moves across devices.
class ShmDir {
 public:
  ShmDir() {
    char name[] = "/dev/shm/tarnel-convert-XXXXXX";
    if (::mkdtemp(name)) path_ = name;
  }
  ~ShmDir() {
    std::error_code e;
    if (!path_.empty()) std::filesystem::remove_all(path_, e);
  }
  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::open_store(db_dir_.path() / "tarnel.db");
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    store_ = *opened;
  }
  std::vector<store::Job> jobs() {
    auto all = store::query_jobs(*store_, std::nullopt, 1000);
    EXPECT_TRUE(all.ok());
    return all.ok() ? *all : std::vector<store::Job>{};
  }
  std::vector<store::ConversionFile> rows(int64_t job) {
    auto r = store::list_conversion_files(*store_, job);
    EXPECT_TRUE(r.ok());
    return r.ok() ? *r : std::vector<store::ConversionFile>{};
  }
  void keep_originals_beside(bool beside) {
    auto settings = store::load_settings(*store_);
    ASSERT_TRUE(settings.ok());
    settings->convert_originals =
        beside ? store::ConvertOriginals::Beside : store::ConvertOriginals::Originals;
    ASSERT_TRUE(store::save_settings(*store_, *settings).ok());
  }

  test::TempDir db_dir_;
  test::DocumentsDir docs_;
  std::shared_ptr<store::Store> store_;
};

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace tarnel::convert::testing
