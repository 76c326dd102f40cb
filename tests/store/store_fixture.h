// A real database file in a temporary folder for the store's tests, with
// raw SQL helpers to set up rows and look at columns behind the API's back.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::store::test {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_store(dir / "tarnel.db");
    ASSERT_TRUE(opened.ok()) << opened.error().display();
    store = std::move(opened).value();
  }

  void exec(const std::string& sql) {
    auto lock = store->lock();
    auto r = lock->exec(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error().display();
  }

  // The first column of the first row, as text; nullopt for NULL or no row.
  std::optional<std::string> text(const std::string& sql) {
    auto lock = store->lock();
    auto stmt = lock->prepare("SELECT CAST((" + sql + ") AS TEXT)");
    if (!stmt.ok()) throw std::runtime_error(stmt.error().display());
    auto row = stmt->step();
    if (!row.ok() || !*row) return std::nullopt;
    return *stmt->column_opt_text(0);
  }

  int64_t count(const std::string& sql) { return std::stoll(text(sql).value_or("-1")); }

  tarnel::test::TempDir dir;
  std::shared_ptr<Store> store;
};

}  // namespace tarnel::store::test
