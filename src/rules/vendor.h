// The vendor: the organisation that issued the document, found by a fixed
// list of rules tried in order (labelled lines first, then the top of the
// page outside the addressee's part), each saying where the name came from.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/analysis.h"
#include "rules/kinds.h"

namespace tarnel::rules {

struct VendorCandidate {
  std::string name;
  bool strong = true;    // only the letterhead rule is weak
  std::string evidence;  // completes the reason, e.g. "from the bank name"
  bool operator==(const VendorCandidate&) const = default;
};

// The name of a "label: name" text: what follows the colon when what
// precedes it reads as a label, a few words of letters ("Name: Lieferant
// GmbH", "発行元：東京電力サービス株式会社"); else the text as it is, also a
// label with nothing after it ("Name:"). An ASCII colon ends a label only
// with a blank after it or after a CJK label ("発行元:東京電力…"), so a name
// such as "Re:Store GmbH" stays whole. The rules that read a line's text as
// the name apply it; a rule whose pattern reads the label does not.
std::string_view name_after_label(std::string_view text);
// The stored form of a name found in a line: its edges stripped of all but
// letters and digits, white space collapsed, and an all-capitals name of
// several words title-cased.
std::string clean_org_name(std::string_view text);
bool is_plausible_org_name(std::string_view text);
bool is_acceptable_org_name(std::string_view text);
bool mentions_payroll_provider(std::string_view text);
bool is_contact_line(std::span<const std::string> lower_lines, size_t index);
// One flag per line: the addressee's part of the page.
// `set_right`, when given, says of each line whether it is printed away
// from the left margin (`collect_set_right`).
std::vector<bool> recipient_zone(std::span<const std::string> lines, std::span<const std::string> lower_lines,
                                 const std::vector<bool>& set_right = {});

// `first_columns`, when given, holds the first column of each line
// (`collect_first_columns`, empty for a line of one column): a letterhead
// printed beside the document's own title ("Northwind Office Supplies" on
// the row of "INVOICE") is read from it where the whole row names no sender.
std::optional<VendorCandidate> extract_vendor(std::span<const std::string> lines,
                                              std::span<const std::string> lower_lines,
                                              std::span<const std::string> first_columns = {},
                                              const std::vector<bool>& set_right = {});

// The vendor step of the analysis: the employer first for a pay stub.
void find_vendor(std::optional<DocKind> kind, std::span<const std::string> lines,
                 std::span<const std::string> lower_lines, DocAnalysis& analysis, float& confidence,
                 std::span<const std::string> first_columns = {}, const std::vector<bool>& set_right = {});

}  // namespace tarnel::rules
