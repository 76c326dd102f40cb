// The dispatcher: exact names, the state refusal, the strict argument
// refusals, the breakdown of a command that throws, and the one answer of
// every request of the asynchronous form, also beyond the pool's cap.
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <regex>
#include <set>
#include <thread>

#include "command_fixture.h"
#include "commands/command_table.h"

namespace tarnel::commands::testing {
namespace {

// A call that yields nullopt was not handled at all, while an error answer counts as handled. So
// the second loop can send "null" to each command of the table and accept whatever comes back.
TEST_F(CommandTest, OnlyExactNamesOfTheTableAreHandled) {
  for (const char* name : {"List_jobs", "list_jobs ", " list_jobs", "list", "", "Command"}) {
    EXPECT_EQ(call(name), std::nullopt) << '"' << name << '"';
  }
  std::set<std::string_view> seen;
  for (const CommandEntry& entry : command_table()) {
    // insert reports false in second when the name is already in the set, so two table entries
    // with the same name fail here.
    EXPECT_TRUE(seen.insert(entry.name).second) << entry.name << " twice";
    EXPECT_NE(call(std::string(entry.name), "null"), std::nullopt) << entry.name;
  }
}

// A command added to one side only fails here, not in the user's hands.
TEST(CommandTable, NamesThePagesBackendCallsInTheirOrder) {
  const char* fixtures = std::getenv("TARNEL_FIXTURES");
  // The ASSERT ends the test before a null pointer could reach the path constructor below.
  ASSERT_NE(fixtures, nullptr) << "run through ctest, which sets TARNEL_FIXTURES";
  const std::string api = test::read_file(std::filesystem::path(fixtures) / "../../ui/src/backend/api.ts");
  // Matches a call with a type argument and captures the name in quotes, so
  // call<Job[]>("list_jobs" gives list_jobs. The type argument may span lines or nest further
  // angle brackets, but a type that contains a double quote is not matched.
  const std::regex call(R"re(call<[^"]*?>\("([a-z_]+)")re");
  std::vector<std::string> page;
  for (auto it = std::sregex_iterator(api.begin(), api.end(), call); it != std::sregex_iterator(); ++it) {
    page.push_back((*it)[1]);
  }
  std::vector<std::string> ours;
  for (const CommandEntry& entry : command_table()) ours.emplace_back(entry.name);
  // Vectors are compared element by element, so a changed order or a name called twice on the page
  // fails just as a missing command does.
  EXPECT_EQ(page, ours);
}

// Each form is given arguments that are wrong while the state is missing, and the error shows
// which check came first. list_jobs lacks reviewOnly and still reports the state; undo_job with a
// string id reports the id, and reports the state only once the id is valid.
TEST_F(CommandTest, StateIsRefusedBeforeTheArgumentsOfASyncCommandAndAfterThoseOfAnAsyncOne) {
  const std::string starting = "invalid args `state` for command `{}`: the program is still starting";
  const auto refused = [&](std::string_view name) {
    // fmt::runtime is needed because the pattern is a std::string and not a compile-time constant;
    // the braces in it take the command's name.
    return error(fmt::format(fmt::runtime(starting), name));
  };
  EXPECT_EQ(call("list_jobs", "{}"), refused("list_jobs"));
  EXPECT_EQ(call("list_folders"), refused("list_folders"));
  EXPECT_EQ(call("undo_job", R"({"id":"12"})"),
            error(R"(invalid args `id` for command `undo_job`: invalid type: string "12", expected i64)"));
  EXPECT_EQ(call("undo_job", R"({"id":12})"), refused("undo_job"));
  // Commands without state answer at once.
  EXPECT_EQ(call("get_pending_update"), error(std::string(kUnavailableText)));
}

TEST_F(CommandTest, ArgumentsAreReadStrictlyInOrder) {
  // Without the state, a sync command would answer with the state refusal and hide the argument
  // error under test.
  register_state();
  struct Case {
    const char* name;
    const char* args;
    const char* key;
    std::string reason;  // empty: the command ran
  };
  // The limits decide the wording. 9223372036854775808 is one above the i64 maximum but fits an
  // unsigned 64-bit integer, so it is an integer with an invalid value. -9223372036854775809 fits
  // no 64-bit integer, is read as a double and is refused as a floating point type. 12.0 and 1e2
  // are floating point too, although their values are whole. In the convert_files row the empty
  // list of paths is accepted, so the error moves on to format.
  const std::vector<Case> cases = {
      {"list_jobs", "{}", "reviewOnly", "command list_jobs missing required key reviewOnly"},
      {"list_jobs", "null", "reviewOnly", "command list_jobs missing required key reviewOnly"},
      {"list_jobs", "[true]", "reviewOnly", "command list_jobs missing required key reviewOnly"},
      {"list_jobs", R"({"reviewOnly":null})", "reviewOnly", "invalid type: null, expected a boolean"},
      {"list_jobs", R"({"reviewOnly":1})", "reviewOnly", "invalid type: integer `1`, expected a boolean"},
      {"undo_job", R"({"id":"12"})", "id", R"(invalid type: string "12", expected i64)"},
      {"undo_job", R"({"id":12.5})", "id", "invalid type: floating point `12.5`, expected i64"},
      {"undo_job", R"({"id":12.0})", "id", "invalid type: floating point `12.0`, expected i64"},
      {"undo_job", R"({"id":1e2})", "id", "invalid type: floating point `100.0`, expected i64"},
      {"undo_job", R"({"id":9223372036854775808})", "id",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"reveal_job", R"({"id":-9223372036854775809})", "id",
       "invalid type: floating point `-9223372036854775808.0`, expected i64"},
      {"export_year", R"({"year":2147483648,"parent":"/x"})", "year",
       "invalid value: integer `2147483648`, expected i32"},
      {"export_year", R"({"year":-2147483649,"parent":"/x"})", "year",
       "invalid value: integer `-2147483649`, expected i32"},
      {"export_year", R"({"year":2024})", "parent", "command export_year missing required key parent"},
      {"export_year", R"({"parent":"/x","year":"2024"})", "year",
       R"(invalid type: string "2024", expected i32)"},
      {"set_folder_enabled", R"({"id":1})", "enabled",
       "command set_folder_enabled missing required key enabled"},
      {"approve_job", R"({"id":1,"name":5})", "name", "invalid type: integer `5`, expected a string"},
      {"approve_job", R"({"id":1,"keepFormat":"yes"})", "keepFormat",
       R"(invalid type: string "yes", expected a boolean)"},
      {"convert_options", R"({"paths":"/a"})", "paths", R"(invalid type: string "/a", expected a sequence)"},
      {"convert_options", R"({"paths":["/a",1]})", "paths", "invalid type: integer `1`, expected a string"},
      {"convert_files", R"({"paths":[]})", "format", "command convert_files missing required key format"},
      {"approve_all", R"({"minConfidence":"0.5"})", "minConfidence",
       R"(invalid type: string "0.5", expected f64)"},
      {"approve_all", R"({"minConfidence":0.5,"keepWaiting":[1,"2"]})", "keepWaiting",
       R"(invalid type: string "2", expected i64)"},
      {"add_folder", R"({"path":null})", "path", "invalid type: null, expected a string"},
      {"update_settings", R"({"settings":{"theme":"Dark"}})", "settings",
       "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {"update_settings", R"({"settings":null})", "settings", "invalid type: null, expected struct Settings"},
      {"send_report", R"({"note":"","email":""})", "report",
       "command send_report missing required key report"},
      {"send_report", R"({"report":{},"note":"","email":null})", "email",
       "invalid type: null, expected a string"},
  };
  for (const Case& c : cases) {
    const std::string text = fmt::format("invalid args `{}` for command `{}`: {}", c.key, c.name, c.reason);
    EXPECT_EQ(call(c.name, c.args), error(text)) << c.name << " " << c.args;
  }
}

TEST_F(CommandTest, ACommandWithoutItsBodyAnswersAfterReadingItsArguments) {
  register_state();
  // The arguments sent to send_report below must be complete, since a missing key would be refused
  // before this text is reached.
  const Answer missing = error(std::string(kUnavailableText));
  EXPECT_EQ(call("send_report", R"({"report":{"kind":"crash"},"note":"n","email":""})"), missing);
  EXPECT_EQ(call("install_update"), missing);
}

// A host whose bodies break down, as a Panic or a failed allocation would.
class BreakingHost : public RecordingHost {
 public:
  Result<std::string> get_pending_crash_report() override { throw Panic("index 3 out of range"); }
  Result<std::string> discard_crash_report() override { throw std::bad_alloc(); }
  // An int is not derived from std::exception, so there is no message to pass on and the answer
  // falls back to "unknown exception".
  Result<std::string> check_for_updates() override { throw 42; }
};

TEST(Dispatch, ACommandThatThrowsIsAnsweredAndTheProgramGoesOn) {
  BreakingHost host;
  Commands commands(host);
  // Sends one command and blocks until its reply arrives. The responder holds a reference to the
  // local promise, so get() must return before the lambda ends. A second reply would make
  // set_value throw, and a command that never replies would hang the test.
  const auto answer = [&](std::string name) {
    std::promise<Reply> done;
    auto got = done.get_future();
    EXPECT_TRUE(
        dispatch_command(commands, {name, json::Value::object(), [&](Reply r) { done.set_value(r); }}));
    Reply r = got.get();
    return Answer{r.ok, r.json};
  };
  // The error text is expected as a JSON string, so it goes through dump() to get its quotes and
  // escapes.
  const auto broke = [](std::string text) { return Answer{false, json::Value(text).dump()}; };
  EXPECT_EQ(answer("get_pending_crash_report"),
            broke("The command get_pending_crash_report stopped unexpectedly: index 3 out of range"));
  EXPECT_EQ(answer("discard_crash_report"),
            broke("The command discard_crash_report stopped unexpectedly: std::bad_alloc"));
  EXPECT_EQ(answer("check_for_updates"),
            broke("The command check_for_updates stopped unexpectedly: unknown exception"));
  // The same Commands object still answers after three breakdowns.
  EXPECT_EQ(answer("get_pending_update"), broke(std::string(kUnavailableText)));
}

// A blocking job whose work can be held back or made to throw.
struct HeldWork {
  // The members are static because run is passed as a template argument and has no object to keep
  // state in. Their values therefore carry over from one test to the next in the same process.
  static inline std::atomic<int> running{0};
  static inline std::atomic<int> most{0};
  // While this is null, run does not wait.
  static inline std::latch* release = nullptr;

  static Result<std::string> run(CommandEnv&, const IdArgs& args) {
    const int now = ++running;
    int seen = most;
    // Raises most to now unless it is already that high. When another thread changes most first,
    // the failed exchange loads the new value into seen: with now at 2 and seen at 1, a change to
    // 3 by another thread ends the loop.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    if (release) release->wait();
    // Lowered before the outcome is chosen, so that a job that throws or fails is no longer
    // counted as running either.
    --running;
    // The id selects the outcome: -1 throws, 0 returns an error, and 5 returns the text 5.
    if (args.id < 0) throw Panic("negative id");
    if (args.id == 0) return AppError::not_found("job 0");
    return std::to_string(args.id);
  }
};

TEST_F(CommandTest, JobsBeyondThePoolsCapWaitAndEachIsAnsweredOnce) {
  pool_threads_ = 2;
  register_state();
  // This entry is not in the command table; it is handed straight to run_command, which skips the
  // lookup by name.
  const CommandEntry held{"held", Form::AsyncJob, true, &handle<IdArgs, read_id_args, HeldWork::run>};
  std::latch release(1);
  HeldWork::release = &release;
  constexpr size_t kRequests = 7;
  Answers answers;
  answers.expect(kRequests);
  for (size_t i = 0; i < kRequests; ++i) {
    // Ids run from 1 to 7, which avoids the outcomes for zero and negative ids and gives each
    // request an answer of its own.
    run_command(commands(), held, {"held", json::Value{{"id", i + 1}}, answers.responder(i)});
  }
  while (HeldWork::running < 2) std::this_thread::yield();
  // Both threads are now held at the latch, so the other five requests have to wait for a free
  // thread.
  EXPECT_EQ(commands().pool().thread_count(), 2u);
  // The latch stays open after this, so the jobs that start later pass it without waiting.
  release.count_down();
  ASSERT_TRUE(answers.wait());
  const auto all = answers.all();
  for (size_t i = 0; i < kRequests; ++i) {
    // Comparing with a vector of exactly one answer catches a second reply as well as a wrong one.
    EXPECT_EQ(all[i], std::vector<Answer>{ok(std::to_string(i + 1))});
  }
  // Two jobs did overlap, and a third never ran beside them.
  EXPECT_EQ(HeldWork::most, 2);
  // The latch is local to this test, so a later job must not find a pointer to it.
  HeldWork::release = nullptr;
}

TEST_F(CommandTest, AJobIsFollowedByTheEventEvenWhenItFailsButNotWhenItBreaksDown) {
  register_state();
  const CommandEntry held{"held", Form::AsyncJob, true, &handle<IdArgs, read_id_args, HeldWork::run>};
  const auto run = [&](int64_t id) {
    Answers answers;
    answers.expect(1);
    run_command(commands(), held, {"held", json::Value{{"id", id}}, answers.responder(0)});
    EXPECT_TRUE(answers.wait());
    // The answer goes into the same log as the host's events, which makes their order comparable.
    // Waiting for each answer first keeps the three runs from mixing.
    host_.note("answer " + answers.all()[0][0].json);
  };
  run(0);
  run(-1);
  run(5);
  // The id 0 fails with an ordinary error and still gives the event, noted before its answer. The
  // id -1 throws and gives an answer alone.
  EXPECT_EQ(host_.lines(), (std::vector<std::string>{
                               "event activity-changed",
                               R"(answer "job 0")",
                               R"(answer "The command held stopped unexpectedly: negative id")",
                               "event activity-changed",
                               "answer 5",
                           }));
}

TEST(BlockingPool, IdleThreadsEnd) {
  BlockingPool pool(4, std::chrono::milliseconds(20));
  std::latch done(3);
  for (int i = 0; i < 3; ++i) pool.post([&] { done.count_down(); });
  done.wait();
  // Polls for up to 200 times 10 ms, about two seconds, against an idle time of 20 ms, so a slow
  // machine does not fail the test.
  for (int i = 0; i < 200 && pool.thread_count() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(pool.thread_count(), 0u);
  std::latch again(1);
  // With no thread left, the pool has to start a new one for this job; otherwise the wait below
  // would never return.
  pool.post([&] { again.count_down(); });
  again.wait();
}

}  // namespace
}  // namespace tarnel::commands::testing
