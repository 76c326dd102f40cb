/*
 * Opens a store on a fresh database file and fills it through plain SQL, so a test can set up rows
 * directly. Each helper that touches the database holds the store's lock until it returns, and a
 * failed step throws std::runtime_error, which stops the test before it checks half-made data.
 */
#include "connector_db.h"

#include <gtest/gtest.h>

namespace tarnel::mcp::test {

ConnectorDb::ConnectorDb() {
  auto opened = store::open_store(dir_ / "tarnel.db");
  if (!opened) throw std::runtime_error(opened.error().display());
  store_ = *opened;
}

void ConnectorDb::exec(const std::string& sql) {
  auto lock = store_->lock();
  auto done = lock->exec(sql);
  if (!done) throw std::runtime_error(done.error().display());
}

void ConnectorDb::set_settings_text(const std::string& text) {
  auto lock = store_->lock();
  // The record sits under the one key 'app', so a second call replaces the first text whole;
  // nothing is merged.
  auto stmt = lock->prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('app', ?1)");
  if (!stmt || !stmt->bind_all(text) || !stmt->run())
    throw std::runtime_error("could not store the settings");
}

// Takes no lock itself, since set_settings_text does. The record also carries monitoringPaused as
// true.
void ConnectorDb::set_switches(bool enabled, bool allow_document_text, bool allow_actions) {
  nlohmann::json settings = {
      {"monitoringPaused", true},
      {"assistant",
       {{"enabled", enabled}, {"allowDocumentText", allow_document_text}, {"allowActions", allow_actions}}}};
  set_settings_text(settings.dump());
}

void ConnectorDb::insert_job(const SeedJob& job) {
  auto lock = store_->lock();
  // Every job gets the same updated_at, so these rows cannot be told apart by time.
  auto stmt = lock->prepare(
      "INSERT INTO jobs (id, status, original_path, current_path, proposed_name, proposed_dir, reason, "
      "confidence, details, file_id, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
      "'2024-06-01T10:00:00Z')");
  // The order of the tests matters: stmt is used only once prepare is known to have succeeded.
  if (!stmt ||
      !stmt->bind_all(job.id, job.status, job.original_path, job.current_path.value_or(job.original_path),
                      job.proposed_name, job.proposed_dir, job.reason, job.confidence, job.details,
                      job.file_id) ||
      !stmt->run())
    throw std::runtime_error("could not insert the job");
}

void ConnectorDb::insert_folder(int64_t id, const std::string& path, bool enabled) {
  auto lock = store_->lock();
  auto stmt = lock->prepare("INSERT INTO watched_folders (id, path, enabled) VALUES (?1, ?2, ?3)");
  if (!stmt || !stmt->bind_all(id, path, enabled ? 1 : 0) || !stmt->run())
    throw std::runtime_error("could not insert the folder");
}

// Starts with all 17 keys as null, then lays the given members over them: {"vendor":"x"} yields 17
// members, 16 of them null. A key outside the list is added as well.
nlohmann::json fields_json(const nlohmann::json& set) {
  nlohmann::json fields = nlohmann::json::object();
  for (const char* key :
       {"documentType", "typeKey", "date", "vendor", "documentNumber", "amount", "currency", "description",
        "address", "buyer", "seller", "client", "mls", "vin", "vehicle", "stockNumber", "account"})
    fields[key] = nullptr;
  for (const auto& [key, value] : set.items()) fields[key] = value;
  return fields;
}

}  // namespace tarnel::mcp::test
