// The connector's start-up and the handling of one message. The connector
// keeps no protocol state beyond the agreed version (Session): every method
// is answered at any time, and the settings are read from the database for
// every message that needs them, so a switch changed in the desktop program
// applies from the next message on.
#include "mcp/server.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include "common/log.h"
#include "common/unicode.h"
#include "extract/reader_client.h"
#include "mcp/action_tools.h"
#include "mcp/arguments.h"
#include "mcp/catalogue.h"
#include "mcp/connector_log.h"
#include "mcp/document_text.h"
#include "mcp/message_loop.h"
#include "mcp/read_tools.h"
#include "mcp/rpc.h"
#include "platform/dirs.h"
#include "platform/file_write.h"
#include "platform/stop_signals.h"
#include "store/settings_store.h"
#include "store/store.h"

namespace tarnel::mcp {
namespace {

Result<Json> run_tool(store::Store& store, const std::string& name, const Json& args) {
  if (name == "search_files") return search_files(store, args);
  if (name == "get_file") {
    TRY_ASSIGN(int64_t id, mcp_required_id(args));
    return get_file(store, id);
  }
  if (name == "list_review_queue") return list_review_queue(store, args);
  if (name == "get_summary") return get_summary(store);
  if (name == "read_document_text") return read_document_text(store, args);
  if (name == "approve_suggestion") return approve_suggestion(store, args);
  if (name == "reject_suggestion") {
    TRY_ASSIGN(int64_t id, mcp_required_id(args));
    return reject_suggestion(store, id);
  }
  if (name == "undo_rename") {
    TRY_ASSIGN(int64_t id, mcp_required_id(args));
    return undo_rename(store, id);
  }
  // Only a name of the catalogue gets here, and each of those has a handler.
  throw Panic(log::panic_text("no handler for the listed tool {}", name));
}

// `repeated`: an argument the call names twice, which is refused rather than
// read by one of its values (the last, as the parser would): a write tool
// must not act on a job the assistant may not have meant.
Json call_tool(store::Store& store, Json id, const Json& params, const MemberPath& repeated) {
  std::string name;
  Json args = Json::object();
  if (params.is_object()) {
    if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
    if (auto it = params.find("arguments"); it != params.end()) args = *it;
  }
  const Json catalogue = mcp_tool_catalogue(store);
  const Json* tool = catalogue_tool(catalogue, name);
  if (!tool) return mcp_error_response(std::move(id), kInvalidParams, "Unknown or disabled tool: " + name);
  auto settings = store::load_settings(store);
  if (!settings) return mcp_error_response(std::move(id), kInternalError, settings.error().display());
  if (!settings->assistant.enabled) {
    return mcp_success_response(
        std::move(id),
        mcp_tool_result(
            fmt::format("The {0} connector is turned off. Turn it on in {0} → Settings → AI assistant "
                        "connector.",
                        kProductName),
            true));
  }
  // What the tool's schema refuses never reaches its handler: the assistant
  // hears why, rather than getting an answer to a question it did not ask.
  if (!repeated.empty())
    return mcp_success_response(
        std::move(id),
        mcp_tool_result(repeated.size() == 1
                            ? fmt::format("The argument \"{}\" is given more than once.", repeated[0])
                            : fmt::format("The argument \"{}\" names its member \"{}\" more than once.",
                                          repeated[0], repeated.back()),
                        true));
  if (auto checked = check_tool_arguments(*tool, args); !checked)
    return mcp_success_response(std::move(id), mcp_tool_result(checked.error().display(), true));
  auto outcome = run_tool(store, name, args);
  if (!outcome) return mcp_success_response(std::move(id), mcp_tool_result(outcome.error().display(), true));
  return mcp_success_response(std::move(id), mcp_tool_result(write_pretty(*outcome), false));
}

// `repeated`: a member named twice within "params" (the path below it).
Json answer_request(store::Store& store, Session& session, const std::string& method, Json id,
                    const Json& params, const MemberPath& repeated) {
  if (!repeated.empty()) {
    if (method == "tools/call" && repeated.size() >= 2 && repeated[0] == "arguments")
      return call_tool(store, std::move(id), params, MemberPath(repeated.begin() + 1, repeated.end()));
    return mcp_error_response(std::move(id), kInvalidParams,
                              fmt::format("Invalid params: \"{}\" is given more than once", repeated.back()));
  }
  if (method == "initialize") {
    session.protocol_version = negotiate_protocol_version(params);
    return mcp_success_response(std::move(id), initialize_result(params));
  }
  if (method == "ping") return mcp_success_response(std::move(id), Json::object());
  if (method == "tools/list") {
    Json result = Json::object();
    result["tools"] = mcp_tool_catalogue(store);
    return mcp_success_response(std::move(id), std::move(result));
  }
  if (method == "tools/call") return call_tool(store, std::move(id), params, {});
  return mcp_error_response(std::move(id), kMethodNotFound, "Method not found: " + method);
}

// A string or an integer (1.0 is one, as JSON Schema counts them); never
// null, a boolean, an object, an array or a fraction. An id held as a double
// counts only when it is answered as `written` (written_float_ids): 1.0 is,
// but 1e3 would come back as 1000.0 and 18446744073709551616 as
// 1.8446744073709552e19, which a client matches to none of its requests.
bool is_request_id(const Json& id, const std::optional<std::string>& written) {
  if (id.is_string() || id.is_number_integer()) return true;
  if (!id.is_number_float()) return false;
  const double value = id.get<double>();
  return std::isfinite(value) && value == std::trunc(value) && written && format_double(value) == *written;
}

// How a batch member past kMaxBatchLength is answered: by its id, so that
// the client's request ends now rather than at its time-out.
std::string past_batch_bound() {
  return fmt::format("Invalid request: only the first {} messages of a batch are run; send this one again",
                     kMaxBatchLength);
}

// A value as the log keeps it: its compact text, cut to a few hundred bytes
// at a character's start, so that what a client sends cannot fill the log.
std::string log_excerpt(const Json& value) {
  constexpr size_t kKeep = 200;
  std::string text = write_compact(value);
  if (text.size() <= kKeep) return text;
  size_t cut = kKeep;
  while (cut > 0 && !unicode::is_char_boundary(text, cut)) --cut;
  const size_t whole = text.size();
  text.resize(cut);
  text += fmt::format("… ({} bytes)", whole);
  return text;
}

// Why a request of a batch is answered without being run.
enum class NotRun { No, PastBound, Stopping };

// `written_id`: the id's text as written, where it is a number held as a
// double (written_float_ids). `repeated`: the first member the message names
// twice (parse_message). `not_run`: a batch member beyond the batch's bound,
// or one after a stop was asked for, refused by its id once it is known to
// be a request.
std::optional<Json> answer_one(store::Store& store, Session& session, const Json& message, bool in_batch,
                               const std::optional<std::string>& written_id, const MemberPath& repeated,
                               NotRun not_run) {
  if (!message.is_object()) return mcp_error_without_id(kInvalidRequest, "Invalid request");
  const auto method = message.find("method");
  const auto id = message.find("id");
  const bool answers = message.contains("result") || message.contains("error");
  // A response to a request of ours (we send none) is never answered: an
  // error for it could carry the id of one of the client's own pending
  // requests and be taken as that request's answer.
  if (method == message.end() && answers) {
    log::get("tarnel_lib::mcp")
        ->info("ignored a response that answers no request of ours (id {})",
               id == message.end() ? std::string("none") : log_excerpt(*id));
    return std::nullopt;
  }
  const bool known_id = id != message.end() && is_request_id(*id, written_id);
  const auto invalid = [&] {
    return known_id ? mcp_error_response(*id, kInvalidRequest, "Invalid request")
                    : mcp_error_without_id(kInvalidRequest, "Invalid request");
  };
  const auto version = message.find("jsonrpc");
  if (version == message.end() || *version != "2.0" || method == message.end() || !method->is_string() ||
      answers)
    return invalid();
  if (id == message.end()) return std::nullopt;  // a notification: nothing runs, nothing is answered
  // A member named twice is read by neither value: of the id, the client
  // could match the answer to the wrong request, so it gets none.
  if (repeated.size() == 1) {
    const std::string why = fmt::format("Invalid request: \"{}\" is given more than once", repeated[0]);
    return repeated[0] == "id" || !known_id ? mcp_error_without_id(kInvalidRequest, why)
                                            : mcp_error_response(*id, kInvalidRequest, why);
  }
  const std::string& name = method->get_ref<const std::string&>();
  // The session's first exchange stands alone, as the protocol has it.
  if (!known_id || (in_batch && name == "initialize")) return invalid();
  if (not_run == NotRun::PastBound) return mcp_error_response(*id, kInvalidRequest, past_batch_bound());
  if (not_run == NotRun::Stopping)
    return mcp_error_response(*id, kInternalError,
                              "The connector is stopping, so this request was not run; send it again.");
  Json params = nullptr;
  if (auto it = message.find("params"); it != message.end()) params = *it;
  const MemberPath in_params = !repeated.empty() && repeated[0] == "params"
                                   ? MemberPath(repeated.begin() + 1, repeated.end())
                                   : MemberPath{};
  try {
    return answer_request(store, session, name, *id, params, in_params);
  } catch (const std::exception& e) {
    // A broken invariant (Panic) or an exhausted resource inside one message
    // must not end the connector; the client gets an error for its request.
    return mcp_error_response(*id, kInternalError, fmt::format("internal error: {}", e.what()));
  } catch (...) {
    return mcp_error_response(*id, kInternalError, "internal error");
  }
}

// Each member answered as a message of its own, in order; the answers that
// are due make one array, and a batch of notifications and responses only
// gets none. Members past the bound run nothing, nor do those after a stop
// was asked for (the member running then finishes, so that no action is cut
// between its file and its record), but each request among them is answered
// by its id.
std::optional<Json> answer_batch(store::Store& store, Session& session, const Json& batch,
                                 const std::vector<std::optional<std::string>>& written_ids,
                                 const std::vector<MemberPath>& repeated) {
  if (batch.empty()) return mcp_error_without_id(kInvalidRequest, "Invalid request");
  Json answers = Json::array();
  for (size_t i = 0; i < batch.size(); ++i) {
    const std::optional<std::string> none;
    const auto& written = i < written_ids.size() ? written_ids[i] : none;
    const MemberPath no_path;
    const NotRun not_run = i >= kMaxBatchLength         ? NotRun::PastBound
                           : platform::stop_requested() ? NotRun::Stopping
                                                        : NotRun::No;
    if (auto answer = answer_one(store, session, batch[i], true, written,
                                 i < repeated.size() ? repeated[i] : no_path, not_run))
      answers.push_back(std::move(*answer));
  }
  if (answers.empty()) return std::nullopt;
  return answers;
}

bool has_float_id(const Json& message) {
  if (!message.is_object()) return false;
  auto id = message.find("id");
  return id != message.end() && id->is_number_float();
}

// From here on file descriptor 1 is standard error, so a library that prints
// can never corrupt the protocol stream; the answers go to the returned
// duplicate of the original standard output (-1 when there was none).
int take_protocol_output() {
  int protocol = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
  return protocol;
}

// While the loop runs, descriptors 1 and 2 go to the connector's log (or to
// /dev/null without one): what a library prints, the log's own records, and
// what the tarnel-reader children print (they inherit descriptor 2; leptonica
// and Tesseract write warnings there) never reach the client's standard
// error, which carries only the start-up failures. Restored at the end.
class OutputToLog {
 public:
  OutputToLog() : saved_(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3)) {
    std::filesystem::path path;
    int log = open_connector_log(path);
    const bool to_file = log >= 0;
    if (log < 0) log = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (log < 0) return;
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::close(log);
    // The records through a sink that keeps the file within its bound.
    if (to_file) {
      kept_ = spdlog::default_logger()->sinks();
      log_only_to(std::make_shared<ConnectorLogSink>(path));
      swapped_ = true;
    }
  }
  ~OutputToLog() {
    if (swapped_) {
      spdlog::default_logger()->sinks() = kept_;
      spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& each) { each->sinks() = kept_; });
    }
    std::fflush(stdout);
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  OutputToLog(const OutputToLog&) = delete;
  OutputToLog& operator=(const OutputToLog&) = delete;

 private:
  int saved_;
  std::vector<spdlog::sink_ptr> kept_;
  bool swapped_ = false;
};

}  // namespace

Json mcp_tool_catalogue(store::Store& store) {
  auto settings = store::load_settings(store);
  return tool_catalogue_for(settings ? settings->assistant : store::AssistantSettings{});
}

std::optional<Json> handle_message(store::Store& store, Session& session, std::string_view line) {
  std::vector<MemberPath> repeated;
  std::optional<Json> message = parse_message(line, &repeated);
  if (!message) return mcp_error_without_id(kParseError, "Parse error");
  // Only a line with an id held as a double is read a second time, for the
  // id's written text.
  const bool floats = message->is_array() ? std::any_of(message->begin(), message->end(), has_float_id)
                                          : has_float_id(*message);
  const auto written = floats ? written_float_ids(line) : std::vector<std::optional<std::string>>{};
  if (message->is_array() && session.protocol_version == kBatchProtocolVersion)
    return answer_batch(store, session, *message, written, repeated);
  return answer_one(store, session, *message, false, written.empty() ? std::nullopt : written.front(),
                    repeated.empty() ? MemberPath{} : repeated.front(), NotRun::No);
}

int serve_mcp() {
  const int protocol_out = take_protocol_output();
  auto folder = platform::connector_data_dir();
  if (!folder) {
    std::fprintf(stderr, "%s: cannot locate the data folder\n", std::string(kProductName).c_str());
    return 1;
  }
  auto store = store::open_store(*folder / "tarnel.db");
  if (!store) {
    std::fprintf(stderr, "%s: cannot open database: %s\n", std::string(kProductName).c_str(),
                 store.error().display().c_str());
    return 1;
  }
  {
    OutputToLog output;
    Session session;
    // No answer, not even to ping, may wait longer than its call's
    // time-out for a reader the system cannot start now.
    extract::bound_default_reader_waits();
    run_message_loop(STDIN_FILENO, protocol_out,
                     [&](std::string_view line) { return handle_message(**store, session, line); });
    // The readers and the pool's threads end here, while the log is still
    // there to take what they write: none may log once the program's
    // static objects go.
    extract::shut_down_default_reader_pool();
  }
  if (protocol_out >= 0) ::close(protocol_out);
  return 0;
}

int mcp_main() {
  // A client that goes away must end the loop through a write error, not
  // kill the process in the middle of a job action.
  std::signal(SIGPIPE, SIG_IGN);
  // A client that quits sends SIGTERM, perhaps in the middle of an
  // approval or an undo: the action in progress finishes and is answered,
  // then the loop ends, so no job is left between its file's move and its
  // record.
  platform::defer_stop_signals();
  // Records go to the connector's log file while the loop runs (above).
  spdlog::set_level(spdlog::level::info);
  return serve_mcp();
}

}  // namespace tarnel::mcp
