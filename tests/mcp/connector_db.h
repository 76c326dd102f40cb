// A connector's database for one test: a real SQLite file in a temporary
// folder, with helpers that write the settings and job rows as the desktop
// program would leave them.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "store/store.h"
#include "temp_dir.h"

namespace tarnel::mcp::test {

struct SeedJob {
  int64_t id = 0;
  std::string status = "renamed";
  std::string original_path;
  std::optional<std::string> current_path{};  // the original when absent
  std::optional<std::string> proposed_name{};
  std::optional<std::string> proposed_dir{};
  std::optional<std::string> reason{};
  std::optional<std::string> file_id{};
  std::optional<double> confidence{};
  std::optional<std::string> details{};  // stored text, need not be JSON
};

class ConnectorDb {
 public:
  ConnectorDb();
  store::Store& store() { return *store_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // Stores `settings` as the settings record's text.
  void set_settings_text(const std::string& text);
  // A record with these assistant switches and nothing else.
  void set_switches(bool enabled, bool allow_document_text, bool allow_actions);
  void insert_job(const SeedJob& job);
  void insert_folder(int64_t id, const std::string& path, bool enabled);
  // Runs one statement, for changes the helpers above do not make.
  void exec(const std::string& sql);

 private:
  tarnel::test::TempDir dir_;
  std::shared_ptr<store::Store> store_;
};

// The DocFields JSON of a job's details with the given members set.
nlohmann::json fields_json(const nlohmann::json& set);

}  // namespace tarnel::mcp::test
