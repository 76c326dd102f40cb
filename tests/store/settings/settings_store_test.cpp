// The settings row in a real database file: defaults without a row, the
// finance additions at load time (never written back), saving, and
// read-modify-write from two connections at once.
#include <gtest/gtest.h>

#include <thread>

#include "store/settings_store.h"
#include "store/sqlite.h"
#include "temp_dir.h"

namespace tarnel::store {
namespace {

// Runs loading, saving and modifying of the settings against a real database file in a temporary
// folder. Each call of open() makes another store on that same file, so a test can reopen it or
// work through two connections at once. stored_text and store_text go around the settings
// functions with plain SQL, which lets a test plant text the writer would not produce and see
// whether a load or a refused save touched the row. Each of them takes the store's lock for its
// whole run.
class SettingsStore : public ::testing::Test {
 protected:
  std::shared_ptr<Store> open() {
    auto store = open_store(dir_ / "tarnel.db");
    EXPECT_TRUE(store.ok()) << store.error().display();
    return std::move(store).value();
  }

  // The stored text, or "(none)" without a row.
  std::string stored_text(Store& store) {
    auto lock = store.lock();
    // Declared after the lock and so destroyed before it: the statement is finalized while the
    // connection is still held.
    auto stmt = lock->prepare("SELECT value FROM settings WHERE key = 'app'");
    EXPECT_TRUE(stmt.ok());
    auto row = stmt->step();
    if (!row.ok() || !*row) return "(none)";
    return *stmt->column_text(0);
  }

  void store_text(Store& store, const std::string& text) {
    auto lock = store.lock();
    // Replacing matters because FinanceAdditionsAtLoadOnly stores one text after another in the
    // same file.
    auto stmt = lock->prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('app', ?1)");
    ASSERT_TRUE(stmt.ok());
    ASSERT_TRUE(stmt->bind_all(text).ok());
    ASSERT_TRUE(stmt->run().ok());
  }

  test::TempDir dir_;
};

// Keeps list order and duplicates, since the finance cases check where a type was inserted as well
// as that it is there.
std::vector<std::string> types_of(const Settings& s) {
  std::vector<std::string> types;
  for (const TypeRule& rule : s.naming.by_type) types.push_back(rule.document_type);
  return types;
}

TEST_F(SettingsStore, EmptyTableGivesDefaultsAndStaysEmpty) {
  auto store = open();
  auto s = load_settings(*store);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(*s, default_settings());
  EXPECT_EQ(s->naming.finance_version, 1u);
  EXPECT_EQ(stored_text(*store), "(none)");
}

TEST_F(SettingsStore, SaveInsertsThenReplaces) {
  auto store = open();
  Settings s;
  s.language = "de";
  ASSERT_TRUE(save_settings(*store, s).ok());
  s.language = "ja";
  ASSERT_TRUE(save_settings(*store, s).ok());
  EXPECT_EQ(*load_settings(*store), s);
  std::string expected;
  ASSERT_TRUE(serialize_settings(s, expected).ok());
  // The second save leaves exactly its own text in the row, with nothing merged from the first.
  EXPECT_EQ(stored_text(*store), expected);
}

TEST_F(SettingsStore, FinanceAdditionsAtLoadOnly) {
  struct Case {
    const char* naming;
    std::vector<std::string> types;
    uint32_t version;
  };
  // Without `financeVersion`, or with 0, the missing types are added and the version becomes 1; a
  // record at version 2 is left alone. Position depends on what is there: with Bill and Statement,
  // Quote and Estimate go right after Bill. `PAY STUB` counts as Pay Stub and draws Payslip in
  // behind it, while Quote and Estimate, finding no Bill, go to the end. The padded ` quote` stops
  // a second Quote, yet Estimate lands after X and not beside it.
  const Case cases[] = {
      {R"({"byType":[]})", {"Quote", "Estimate", "Pay Stub", "Payslip"}, 1},
      {R"({"byType":[["Bill","t"],["Statement","t"]],"financeVersion":0})",
       {"Bill", "Quote", "Estimate", "Statement", "Pay Stub", "Payslip"},
       1},
      // Present when trimmed and case-folded, but a padded text anchors nothing.
      {R"({"byType":[[" quote\u3000","t"],["X","t"]]})",
       {" quote\u3000", "X", "Estimate", "Pay Stub", "Payslip"},
       1},
      {R"({"byType":[["PAY STUB","t"],["Y","t"]]})", {"PAY STUB", "Payslip", "Y", "Quote", "Estimate"}, 1},
      {R"({"byType":[["Bill","t"]],"financeVersion":2})", {"Bill"}, 2},
  };
  for (const Case& c : cases) {
    auto store = open();
    const std::string text = std::string("{\"naming\":") + c.naming + "}";
    store_text(*store, text);
    auto first = load_settings(*store);
    ASSERT_TRUE(first.ok()) << first.error().display();
    EXPECT_EQ(types_of(*first), c.types) << c.naming;
    EXPECT_EQ(first->naming.finance_version, c.version);
    for (const TypeRule& rule : first->naming.by_type) {
      // None of the stored lists contains Payslip, so one found here was added by the load and
      // must be the rule new_type_rule builds from this template.
      if (rule.document_type == "Payslip") {
        EXPECT_EQ(rule, new_type_rule("Payslip", "{date}_{vendor}_{description}_{document_type}"));
      }
    }
    // Loading again gives the same and changes nothing stored.
    EXPECT_EQ(*load_settings(*store), *first);
    EXPECT_EQ(stored_text(*store), text);
  }
}

TEST_F(SettingsStore, UnreadableRowIsAJsonError) {
  auto store = open();
  store_text(*store, R"({"theme":"Dark"})");
  auto s = load_settings(*store);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), AppError::Kind::Json);
  // The store puts its own prefix before the reader's message; the position still refers to the
  // stored JSON text.
  EXPECT_EQ(s.error().display(),
            "settings could not be read: unknown variant `Dark`, expected one of `system`, `light`, `dark` "
            "at line 1 "
            "column 15");
}

TEST_F(SettingsStore, NonFiniteThresholdIsRefusedAndNothingWritten) {
  auto store = open();
  // A valid row goes in first, so the later comparison can show that neither refused write altered
  // it.
  ASSERT_TRUE(save_settings(*store, default_settings()).ok());
  const std::string before = stored_text(*store);
  Settings s;
  // The serializer does not fail on NaN but writes null, so the store has to refuse a non-finite
  // value before the row is replaced.
  s.review_threshold = std::numeric_limits<float>::infinity();
  auto saved = save_settings(*store, s);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind(), AppError::Kind::Invalid);
  // Here the change itself succeeds; the refusal comes from checking the record it leaves behind.
  auto modified = modify_settings(*store, [](Settings& s) -> Result<void> {
    s.auto_threshold = std::nanf("");
    return {};
  });
  EXPECT_FALSE(modified.ok());
  EXPECT_EQ(stored_text(*store), before);
  EXPECT_TRUE(load_settings(*store).ok());
}

TEST_F(SettingsStore, ModifyAppliesOnlyWhenTheChangeSucceeds) {
  auto store = open();
  auto refused = modify_settings(*store, [](Settings& s) -> Result<void> {
    // The record is altered before the error is returned, so a save that ignored the error would
    // leave a row behind.
    s.onboarded = true;
    return AppError::invalid("no");
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(stored_text(*store), "(none)");
  // A change that panics leaves no transaction behind.
  EXPECT_THROW((void)modify_settings(*store, [](Settings&) -> Result<void> { throw Panic("boom"); }), Panic);
  // Runs on the connection the throw went through. SQLite refuses a BEGIN inside an open
  // transaction, so one left behind would show here.
  auto done = modify_settings(*store, [](Settings& s) -> Result<void> {
    s.monitoring_paused = false;
    return {};
  });
  ASSERT_TRUE(done.ok()) << done.error().display();
  EXPECT_FALSE(load_settings(*store)->monitoring_paused);
  // On success the result carries the modified record, so a caller need not load it again.
  EXPECT_EQ(done->naming.finance_version, 1u);
}

TEST_F(SettingsStore, ConcurrentModifiesFromTwoConnectionsAreBothKept) {
  // Two connections stand for the desktop program and the assistant
  // connector; each appends to its own list many times.
  auto desktop = open();
  auto connector = open();
  constexpr int kRounds = 25;
  auto run = [](Store& store, bool senders) {
    for (int i = 0; i < kRounds; ++i) {
      // The whole record is one row, so reading and writing must happen under one write lock. If
      // both sides read the same record and each appended to its own list, the later save would
      // erase the other's entry.
      auto r = modify_settings(store, [&](Settings& s) -> Result<void> {
        if (senders) {
          s.trusted_senders.push_back({"Org " + std::to_string(i), "Bill"});
        } else {
          s.company_names.push_back({"Company " + std::to_string(i), "C"});
        }
        return {};
      });
      // A failed assertion returns from the lambda and so ends only this thread's rounds; the
      // joins below still complete.
      ASSERT_TRUE(r.ok()) << r.error().display();
    }
  };
  // std::thread copies its arguments, so std::ref is needed to hand over the store itself as a
  // reference.
  std::thread a(run, std::ref(*desktop), true);
  std::thread b(run, std::ref(*connector), false);
  a.join();
  b.join();
  auto s = load_settings(*desktop);
  ASSERT_TRUE(s.ok());
  // One overwritten update would leave a list with fewer than 25 entries.
  EXPECT_EQ(s->trusted_senders.size(), static_cast<size_t>(kRounds));
  EXPECT_EQ(s->company_names.size(), static_cast<size_t>(kRounds));
}

}  // namespace
}  // namespace tarnel::store
