// Details of real-estate and dealership documents: the property's street
// address, buyer, seller and client, the listing number, the vehicle
// identification number (with its check digit), the vehicle and the dealer's
// stock number.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/analysis.h"
#include "rules/lang.h"

namespace tarnel::rules {

// Whether the text of `line` before byte `value_start` ends with a label of
// bank or card details (an account or its number, IBAN, BIC, a sort code, a
// bank code, a routing number, in the ten languages), a word of its own,
// with at most a number mark and a colon after it: what starts there is
// that label's value.
bool bank_label_before(std::string_view line, size_t value_start);

// Whether a lower-cased line is a label of bank details alone ("Bank
// details", "Sort code") or one with its value after a colon ("Bank:
// Barclays Bank plc"): a line of the block that says how the sender is paid.
bool is_bank_label_line(std::string_view lower_line);

std::optional<PartyRole> party_role_of_word(std::string_view word);
std::optional<std::string> clean_party_name(std::string_view text);
std::vector<std::string_view> vehicle_model_words(std::string_view text);
// True when a 17-character identification number carries the right North
// American check digit (ninth character).
bool vin_check_digit_ok(std::string_view vin);
// The bare identification numbers of the lines, in order, that contain a
// letter and a digit and pass the check-digit test.
std::vector<std::string> next_verified_vin(std::span<const std::string> lines);

void extract_parties(std::span<const std::string> lines, std::span<const std::string> lower_lines,
                     DocAnalysis& analysis, float& confidence);

}  // namespace tarnel::rules
