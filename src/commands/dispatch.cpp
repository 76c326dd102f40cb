// The dispatcher: name lookup, the state and argument refusals, the two
// forms, and the one answer of every handled request.
#include "commands/dispatch.h"

#include <exception>
#include <optional>

#include <fmt/format.h>

#include "commands/command_table.h"
#include "common/panic_hook.h"
#include "store/jobs.h"
#include "store/naming_rules.h"

namespace tarnel::commands {

// Encodes the display text as a JSON string, so a failed reply is valid JSON like a successful one
// and quotes in the message are escaped.
std::string error_to_json(const AppError& error) {
  return store::dump_compact(nlohmann::ordered_json(error.display()));
}

AppError unavailable() {
  return AppError::invalid(std::string(kUnavailableText));
}

Commands::Commands(CommandHost& host, size_t pool_threads) : host_(host), pool_(pool_threads) {}

bool Commands::register_app_state(AppState state) {
  return state_.set(std::move(state));
}

namespace {

// A successful result is passed on as it is, so a body must already have produced JSON text; only
// errors are encoded here.
Reply answer(Result<std::string> result) {
  if (result) return {true, std::move(result).value()};
  return {false, error_to_json(result.error())};
}

Reply refusal(const AppError& error) {
  return {false, error_to_json(error)};
}

std::string breakdown_text(const CommandEntry& entry, std::string_view what) {
  if (entry.breakdown == Breakdown::Conversion) {
    return fmt::format("The conversion stopped unexpectedly: {}", what);
  }
  return fmt::format("The command {} stopped unexpectedly: {}", entry.name, what);
}

// Runs `step`; an exception becomes the breakdown answer instead.
template <class F>
std::optional<Reply> guarded(const CommandEntry& entry, F&& step) {
  // An empty result means that `step` returned, not that the command succeeded: a refusal also
  // ends this way, with its reply left in the caller's captured variable.
  try {
    step();
    return std::nullopt;
  } catch (const std::exception& failure) {
    report_escaped_exception();
    return refusal(AppError::invalid(breakdown_text(entry, failure.what())));
  } catch (...) {
    report_escaped_exception();
    return refusal(AppError::invalid(breakdown_text(entry, "unknown exception")));
  }
}

void run_sync(Commands& commands, const CommandEntry& entry, Request& request) {
  Reply reply;
  auto broke = guarded(entry, [&] {
    CommandEnv env{entry.name, commands.host(), nullptr};
    // The state is checked before the arguments here, while run_async reads the arguments first. A
    // request with both faults gets the state refusal in this form and the argument refusal in the
    // other.
    if (entry.needs_state) {
      env.state = commands.app_state();
      if (!env.state) {
        reply = refusal(state_refusal(entry.name));
        return;
      }
    }
    ArgReader in(entry.name, request.args);
    auto work = entry.handler(in);
    if (!work) {
      reply = refusal(work.error());
      return;
    }
    reply = answer((*work)(env));
  });
  // Responding stays outside `guarded`, so an exception thrown while sending cannot lead to a
  // second answer.
  request.respond(broke ? std::move(*broke) : std::move(reply));
}

// Arguments are read on the delivering thread, and refusals are answered there without using the
// pool. `request.args` need not survive until the work runs, because `handle` moves the parsed
// arguments into the Work.
void run_async(Commands& commands, const CommandEntry& entry, Request& request) {
  Reply reply;
  std::optional<Work> work;
  std::shared_ptr<const AppState> state;
  auto broke = guarded(entry, [&] {
    ArgReader in(entry.name, request.args);
    auto read = entry.handler(in);
    if (!read) {
      reply = refusal(read.error());
      return;
    }
    if (entry.needs_state) {
      state = commands.app_state();
      if (!state) {
        reply = refusal(state_refusal(entry.name));
        return;
      }
    }
    // Set last, so an empty `work` below means that a refusal is waiting in `reply`.
    work = std::move(read).value();
  });
  if (broke || !work) {
    request.respond(broke ? std::move(*broke) : std::move(reply));
    return;
  }
  // The job shares ownership of the state but only refers to `commands` and `entry`, so both must
  // outlive it.
  commands.pool().post([&commands, &entry, state = std::move(state), work = std::move(*work),
                        respond = std::move(request.respond)]() mutable {
    CommandEnv env{entry.name, commands.host(), state};
    Reply reply;
    auto broke = guarded(entry, [&] { reply = answer(work(env)); });
    // The page reloads on the event; it must come before the answer, also
    // after a failure, since a failed job may still have changed its row.
    // Work that broke down is answered without it.
    if (!broke && entry.form == Form::AsyncJob && state) store::emit_activity_changed(*state->store);
    respond(broke ? std::move(*broke) : std::move(reply));
  });
}

}  // namespace

// Async and AsyncJob take the same path; they differ only in the event sent before the answer.
void run_command(Commands& commands, const CommandEntry& entry, Request request) {
  if (entry.form == Form::Sync) {
    run_sync(commands, entry, request);
  } else {
    run_async(commands, entry, request);
  }
}

// False means that the name is unknown and `respond` was not called. True means only that the
// request was taken on: it may have been refused, or its answer may still come from a pool thread.
bool dispatch_command(Commands& commands, Request request) {
  const CommandEntry* entry = find_command(request.name);
  if (!entry) return false;
  run_command(commands, *entry, std::move(request));
  return true;
}

}  // namespace tarnel::commands
