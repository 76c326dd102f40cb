// Loading and saving the settings row, and the finance additions made to old
// naming rules at load time.
#include "store/settings_store.h"

#include <array>
#include <cmath>
#include <optional>

#include "common/ascii.h"
#include "common/unicode.h"
#include "store/sqlite.h"

namespace tarnel::store {
namespace {

constexpr std::string_view kSelectSql = "SELECT value FROM settings WHERE key = ?1";
constexpr std::string_view kUpsertSql =
    "INSERT INTO settings (key, value) VALUES (?1, ?2)\n"
    "             ON CONFLICT(key) DO UPDATE SET value = excluded.value";

struct FinanceAddition {
  std::string_view anchor;
  std::string_view type;
  std::string_view template_text;
};

constexpr std::array<FinanceAddition, 4> kFinanceTypeAdditions = {{
    {"Bill", "Quote", "{date}_{vendor}_{document_type}_{amount}"},
    {"Quote", "Estimate", "{date}_{vendor}_{document_type}_{amount}"},
    {"Statement", "Pay Stub", "{date}_{vendor}_{description}_{document_type}"},
    {"Pay Stub", "Payslip", "{date}_{vendor}_{description}_{document_type}"},
}};

Result<std::optional<std::string>> read_row(Connection& db) {
  TRY_ASSIGN(Statement stmt, db.prepare(kSelectSql));
  TRY(stmt.bind_all("app"));
  TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::string>();
  TRY_ASSIGN(std::string text, stmt.column_text(0));
  return std::optional<std::string>(std::move(text));
}

Result<Settings> parse_stored(const std::optional<std::string>& text) {
  if (!text) return default_settings();
  auto parsed = deserialize_settings(*text);
  if (!parsed.ok()) return AppError::json(parsed.error().message());
  Settings settings = std::move(parsed).value();
  // A language an earlier build let through is no choice of the user's the
  // program can follow: the system's language is used instead.
  if (!is_known_language(settings.language)) settings.language.clear();
  if (settings.naming.finance_version == 0) apply_finance_additions(settings.naming);
  return settings;
}

Result<void> check_savable(const Settings& settings) {
  if (!std::isfinite(settings.auto_threshold) || !std::isfinite(settings.review_threshold)) {
    return AppError::invalid(
        "The confidence thresholds must be numbers between 0 and 1; the settings were not saved.");
  }
  return {};
}

Result<void> write_row(Connection& db, const Settings& settings) {
  std::string text;
  text.reserve(128);
  auto written = serialize_settings(settings, text);
  if (!written.ok()) return AppError::json(written.error().message());
  TRY_ASSIGN(Statement stmt, db.prepare(kUpsertSql));
  TRY(stmt.bind_all("app", text));
  return stmt.run();
}

// Rolls an open transaction back when the scope is left without a commit,
// also when a Panic from the change unwinds through it, so the connection
// is never left inside a transaction that would swallow later writes.
class TransactionGuard {
 public:
  explicit TransactionGuard(Connection& db) : db_(db) {}
  ~TransactionGuard() {
    if (db_.in_transaction()) (void)db_.exec("ROLLBACK");
  }
  TransactionGuard(const TransactionGuard&) = delete;
  TransactionGuard& operator=(const TransactionGuard&) = delete;

 private:
  Connection& db_;
};

}  // namespace

void apply_finance_additions(NamingRules& naming) {
  for (const FinanceAddition& addition : kFinanceTypeAdditions) {
    bool present = false;
    for (const TypeRule& rule : naming.by_type) {
      if (equal_ascii_ci(unicode::trim(rule.document_type), addition.type)) {
        present = true;
        break;
      }
    }
    if (present) continue;
    // The anchor is compared as stored: a padded type counts as present above
    // but does not anchor the new rule.
    auto anchor = naming.by_type.end();
    for (auto it = naming.by_type.begin(); it != naming.by_type.end(); ++it) {
      if (equal_ascii_ci(it->document_type, addition.anchor)) {
        anchor = it + 1;
        break;
      }
    }
    naming.by_type.insert(anchor, new_type_rule(addition.type, addition.template_text));
  }
  naming.finance_version = 1;
}

NamingRules naming_rules_in_effect(const NamingRules& naming) {
  return clone_naming_rules(naming);
}

Result<Settings> load_settings(Store& store) {
  std::optional<std::string> text;
  {
    auto lock = store.lock();
    TRY_ASSIGN(text, read_row(lock.connection()));
  }
  return parse_stored(text);
}

Result<void> save_settings(Store& store, const Settings& settings) {
  TRY(check_savable(settings));
  auto lock = store.lock();
  return write_row(lock.connection(), settings);
}

Result<Settings> modify_settings(Store& store, const std::function<Result<void>(Settings&)>& change) {
  auto lock = store.lock();
  Connection& db = lock.connection();
  TRY(db.exec("BEGIN IMMEDIATE"));
  TransactionGuard guard(db);
  TRY_ASSIGN(std::optional<std::string> text, read_row(db));
  TRY_ASSIGN(Settings settings, parse_stored(text));
  TRY(change(settings));
  TRY(check_savable(settings));
  TRY(write_row(db, settings));
  TRY(db.exec("COMMIT"));
  return settings;
}

}  // namespace tarnel::store
