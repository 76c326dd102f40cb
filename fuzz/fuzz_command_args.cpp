// The page-command argument reader on any JSON value: each command's
// arguments are read or refused with the "invalid args" sentence, never an
// exception, and what is read came from the value.
#include <nlohmann/json.hpp>

#include "commands/arguments.h"
#include "fuzz_support.h"

using namespace tarnel;
using namespace tarnel::commands;

namespace {

template <class F>
void read_with(const json::Value& args, F&& read) {
  ArgReader in("fuzz_command", args);
  auto r = read(in);
  if (!r.ok()) {
    const std::string& m = r.error().message();
    FUZZ_CHECK(
        m.starts_with("invalid args `") && m.find("` for command `fuzz_command`: ") != std::string::npos, m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  json::Value args = json::Value::parse(fuzz::as_text(data, size), nullptr, false);
  if (args.is_discarded()) return 0;

  read_with(args, read_no_args);
  read_with(args, read_path_args);
  read_with(args, read_settings_args);
  read_with(args, read_folder_enabled_args);
  read_with(args, read_send_report_args);
  read_with(args, read_export_year_args);
  read_with(args, read_preview_naming_args);
  read_with(args, read_list_jobs_args);
  read_with(args, read_paths_args);
  read_with(args, read_convert_files_args);
  read_with(args, read_convert_job_args);
  read_with(args, read_approve_trust_args);
  read_with(args, read_company_name_args);
  read_with(args, read_approve_all_args);
  read_with(args, [](ArgReader& in) { return read_approve_args(in); });
  read_with(args, [&](ArgReader& in) -> Result<void> {
    auto id = read_id_args(in);
    if (!id.ok()) return std::move(id).error();
    // A strict integer: the member itself is a JSON integer of that value.
    const auto& member = args.at("id");
    FUZZ_CHECK(member.is_number_integer(), member.dump());
    FUZZ_CHECK(member.get<int64_t>() == id->id, member.dump());
    return {};
  });
  return 0;
}
