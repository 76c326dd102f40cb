// Commands export_history, export_years and export_year: the whole history
// as one CSV file, and one year's renamed documents copied into a new
// folder for an accountant, one subfolder per document type, with a CSV
// index. Both files are UTF-8 with a byte-order mark, an unquoted header,
// every data cell written by csv_cell and CR LF after every line.
//
// The exports only read the database and the user's documents: originals
// are opened read-only, every file they make is created new (never written
// through an existing name), and the history file replaces an older one
// only once it is completely written.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "commands/arguments.h"
#include "commands/command_table.h"
#include "store/doc_fields.h"
#include "store/job_queries.h"

namespace tarnel::commands {

inline constexpr std::string_view HISTORY_CSV_COLUMNS =
    "processed_at,original_name,current_name,status,document_type,confidence,reason,current_location,"
    "original_location";
inline constexpr std::string_view YEAR_CSV_COLUMNS =
    "file,document_type,date,company,amount,currency,document_number,original_name,location";

// One cell: quoted, quotes doubled, and an apostrophe in front of a text
// whose first character is = + - @, a tab or a carriage return, so that a
// spreadsheet shows the text instead of running it as a formula.
std::string csv_cell(std::string_view text);

// Appends the cells joined by commas, then CR LF.
void append_csv_row(std::string& out, std::initializer_list<std::string_view> cells);

// Every job, newest first, one line each; answers the number of jobs.
Result<std::string> export_history(CommandEnv& env, const PathArgs& args);

// A renamed document that a year export takes, with the details read from
// its job.
struct ExportDocument {
  store::Job job;
  store::DocFields fields;
};

// The newest renamed job of each current path, when its details carry a
// date and a document type other than "Photo"; newest first.
Result<std::vector<ExportDocument>> collect_export_documents(store::Store& store);

// [{"year","documents"}...], newest year first.
Result<std::string> export_years(CommandEnv& env, const NoArgs&);

// Copies the year's documents into "{year} documents" (numbered when taken)
// under `parent`, writes the index last and shows the folder; answers
// {"folder","copied","missing"}.
Result<std::string> export_year(CommandEnv& env, const ExportYearArgs& args);

}  // namespace tarnel::commands
