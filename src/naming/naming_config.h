// Reading a naming configuration that comes from outside (the naming file the
// user imports): any fault in it is reported as one sentence, never as the
// JSON reader's own wording, and the rules that were read are checked before
// anybody may save them.
#pragma once

#include "common/json_reader.h"
#include "common/result.h"
#include "store/naming_rules.h"

namespace tarnel::naming {

// AppError Invalid "The naming configuration is damaged.".
AppError naming_config_damaged();

// The rules of an imported naming file from its parsed "rules" member (null
// when the member is missing, which fails): read as every reader of the
// configuration reads it, a failure reported as naming_config_damaged, then
// checked with validate_naming_rules, whose sentence is the refusal.
Result<store::NamingRules> read_imported_naming_rules(const json::Value& rules_member);

}  // namespace tarnel::naming
