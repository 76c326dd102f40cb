// Commands get_naming_presets, get_template_variables, preview_naming and
// get_profiles: what the naming page and the onboarding wizard offer while
// the user writes name templates and folder rules.
#pragma once

#include <string>

#include "commands/arguments.h"
#include "commands/command_table.h"

namespace tarnel::commands {

// The four ready-made templates, each with an example file name.
Result<std::string> get_naming_presets(CommandEnv& env, const NoArgs&);
// The 21 details a template may name, with their labels and examples.
Result<std::string> get_template_variables(CommandEnv& env, const NoArgs&);
// The built-in profiles with their complete rules.
Result<std::string> get_profiles(CommandEnv& env, const NoArgs&);

// What the rules being edited would do: at most six recent documents (the
// 60 newest jobs whose analysis found a document type, one row per original
// file name) and then the four samples, evaluated against the watched folder
// with the lowest id. Reads the store, renames nothing, stores nothing.
Result<std::string> preview_naming(CommandEnv& env, const PreviewNamingArgs& args);

}  // namespace tarnel::commands
