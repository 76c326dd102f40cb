// The command dispatcher: every call of the page reaches the back end here,
// as one request naming a command of the fixed table (command_table.h) with
// one JSON object of arguments, and is answered exactly once.
//
// A command runs in one of two forms. A synchronous command runs on the
// thread that calls dispatch_command (the window's thread) and has answered
// when it returns. An asynchronous command has its arguments read there,
// then runs on the command pool (pool.h) and answers from that thread; the
// shell's responder carries the answer back to the window's thread.
//
// Refusals, before the command does anything: a command that needs the
// shared state refuses until it is registered ("invalid args `state` for
// command `{}`: the program is still starting"; a synchronous one before its
// arguments are read, an asynchronous one after); an argument that cannot
// be read refuses with its reason (arguments.h).
//
// An exception inside a command (a Panic, a failed allocation) is caught
// here and answered as Invalid "The command {} stopped unexpectedly: {}";
// the program goes on.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "commands/app_state.h"
#include "commands/command_host.h"
#include "commands/pool.h"
#include "common/json_reader.h"
#include "common/result.h"

namespace tarnel::commands {

// One answer: `ok` resolves the page's call with the JSON value `json`;
// otherwise the call is rejected with `json`, one JSON string holding the
// error's display text.
struct Reply {
  bool ok = false;
  std::string json;
};

// Called exactly once per handled request, from any thread.
using Responder = std::function<void(Reply)>;

struct Request {
  std::string name;  // as the page sent it
  json::Value args;  // the arguments object as parsed
  Responder respond;
};

// The error's display text as one compact JSON string.
std::string error_to_json(const AppError& error);

// What the dispatcher serves from: the shell's host, the shared state once
// registered, and the pool of the asynchronous form. Lives as long as the
// application; its destructor waits for the asynchronous commands still
// running (see pool.h). `host` must outlive it.
class Commands {
 public:
  explicit Commands(CommandHost& host, size_t pool_threads = BlockingPool::kDefaultMaxThreads);
  Commands(const Commands&) = delete;
  Commands& operator=(const Commands&) = delete;

  // Registers the shared state once (false when already registered or
  // incomplete). Any thread.
  bool register_app_state(AppState state);
  std::shared_ptr<const AppState> app_state() const { return state_.get(); }

  CommandHost& host() { return host_; }
  BlockingPool& pool() { return pool_; }

 private:
  CommandHost& host_;
  AppStateSlot state_;
  BlockingPool pool_;  // last: its threads are gone before the rest
};

// True when `request.name` is, byte for byte, one of the table's names: the
// request is then answered (at once or later). False, and the request
// dropped unanswered, for any other name; the shell then rejects the call
// with "Command {} not found".
bool dispatch_command(Commands& commands, Request request);

struct CommandEntry;
// What dispatch_command does once it found the row: the refusals, the form,
// the answer. `entry` must outlive the request's answer.
void run_command(Commands& commands, const CommandEntry& entry, Request request);

}  // namespace tarnel::commands
