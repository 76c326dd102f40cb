// Test helper: writes ZIP archives (Office documents, workbooks) from a list of
// member names and contents, with libzip.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::test {

using ZipMembers = std::vector<std::pair<std::string, std::string>>;

// Fails the calling test when the archive cannot be written.
void write_zip(const std::filesystem::path& path, const ZipMembers& members);
// The same without the test framework: the failure's text, empty on success.
std::string write_zip_file(const std::filesystem::path& path, const ZipMembers& members);

// The members of a minimal .xlsx whose sheets are given as (name, sheetData
// inner XML) pairs, with `shared` as its shared strings.
ZipMembers xlsx_members(const std::vector<std::pair<std::string, std::string>>& sheets,
                        const std::vector<std::string>& shared = {});

// The members of a minimal .ods whose content.xml holds `tables` (the XML of
// the table:table elements).
ZipMembers ods_members(const std::string& tables);

}  // namespace tarnel::test
