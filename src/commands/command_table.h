// The fixed table of the page's commands, one row each, in the order of the
// page's own table of backend calls: name, form, whether it needs the shared
// state, and its handler. The dispatcher looks a name up here and nothing
// else; the handlers live in one file per topic.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "commands/app_state.h"
#include "commands/arguments.h"
#include "commands/command_host.h"
#include "common/result.h"

namespace tarnel::commands {

enum class Form {
  Sync,      // runs on the delivering thread
  Async,     // runs on the command pool
  AsyncJob,  // runs on the command pool, then "activity-changed", then the answer
};

// What a command's work has at hand. `state` is set when the row needs it.
struct CommandEnv {
  std::string_view command;
  CommandHost& host;
  std::shared_ptr<const AppState> state;
};

// The command's work once its arguments are read: the result as compact
// JSON text, or the error the page receives.
using Work = std::function<Result<std::string>(CommandEnv&)>;
// Reads the arguments (or refuses) and gives the work.
using Handler = Result<Work> (*)(ArgReader&);

// Which sentence answers work that broke down with an exception.
enum class Breakdown {
  Command,     // "The command {} stopped unexpectedly: {}"
  Conversion,  // "The conversion stopped unexpectedly: {}"
};

struct CommandEntry {
  std::string_view name;
  Form form;
  bool needs_state;
  Handler handler;
  Breakdown breakdown = Breakdown::Command;
};

std::span<const CommandEntry> command_table();

// The row whose name equals `name` exactly, or null.
const CommandEntry* find_command(std::string_view name);

// A handler from an argument reader and a body taking those arguments.
template <class A, Result<A> (*Read)(ArgReader&), Result<std::string> (*Run)(CommandEnv&, const A&)>
Result<Work> handle(ArgReader& in) {
  TRY_ASSIGN(A args, Read(in));
  return Work([args = std::move(args)](CommandEnv& env) { return Run(env, args); });
}

// A command of the table whose body this build lacks: its arguments are
// read as usual, then it answers Invalid "This isn't available in this
// build.".
template <class A, Result<A> (*Read)(ArgReader&)>
Result<Work> not_built(ArgReader& in) {
  TRY(Read(in));
  return Work([](CommandEnv&) -> Result<std::string> { return unavailable(); });
}

}  // namespace tarnel::commands
