// Commands get_settings, update_settings and set_company_name: reading and
// saving the user's settings record, and teaching one company name.
#pragma once

#include <string>

#include "commands/arguments.h"
#include "commands/command_table.h"
#include "store/settings.h"

namespace tarnel::commands {

// The record as the page reads it: serialize_settings, thresholds written as
// the floats they are ("0.45").
Result<std::string> settings_json(const store::Settings& settings);

Result<std::string> get_settings(CommandEnv& env, const NoArgs&);

// Checks the record, checks the absolute folder rules on disk, switches
// launch at sign-in when it changed, saves the record whole, purges the
// history when historyDays changed and re-proposes the review queue when
// the company names changed; then always rebuilds the watcher and refreshes
// the tray once the record is saved, even when the purge or re-proposal
// failed (their error is still the answer). A failed save switches launch at
// sign-in back. Answers the record as received, defaults filled in.
Result<std::string> update_settings(CommandEnv& env, const SettingsArgs& args);

// Replaces the company-name entries for `found`'s organisation by one that
// writes it as `name` (none when both are the same but for ASCII case),
// inside one settings transaction, so a change saved meanwhile is kept;
// then re-proposes the review queue and sends "activity-changed". Answers
// the number of re-proposed jobs.
Result<std::string> set_company_name(CommandEnv& env, const CompanyNameArgs& args);

}  // namespace tarnel::commands
