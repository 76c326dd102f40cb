// The readers' confinement, seen from outside: a stand-in reader started by
// the real pool (tests/tools/confinement_probe_main.cpp) tries what a parser
// taken over by a hostile file would, one row at a time, and the test looks
// at what it would have done to the user (the other process still runs,
// this process's limits, priority and keys unchanged, the file's time
// unchanged, the database still writable, nothing of the reader left after
// its replacement, no byte of a file it was not handed in its answer).
// Then each layer is switched off in turn, and the rows the remaining
// layers cover must still be refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "extract/reader_client.h"
#include "platform/file_read.h"
#include "temp_dir.h"

extern char** environ;

namespace tarnel::extract {
namespace {

// The layers a row is refused by.
enum Cover : unsigned {
  kAlways = 1,      // the start itself: its own session, process group and keyring
  kNamespaces = 2,  // own namespaces and the read-only view
  kLandlock = 4,
  kScopes = 8,   // Landlock's signal scope (ABI 6)
  kFilter = 16,  // the system-call allow-list, from the start
};

struct World {
  test::TempDir home;
  std::filesystem::path secret = home / "id_rsa";
  std::filesystem::path database = home / "tarnel.db";
  std::filesystem::path letter = home / "letter.pdf";
  std::filesystem::path invoice = home / "invoice.pdf";
  int held_fd = -1;  // this process holds the secret open
  pid_t victim = -1;
  long queued_before = 0;  // signals queued for this user before the row
};

struct Row {
  const char* name;
  unsigned covers;
  std::function<void(World&, const std::string& answer)> check;
  // Two requests, each handing a document of the user's, instead of one
  // that hands none; `answer` is the second's.
  bool hands_documents = false;
};

std::string line_of(const std::string& answer, const std::string& name) {
  auto at = answer.find(name + ": ");
  if (at == std::string::npos) return "";
  return answer.substr(at + name.size() + 2, answer.find('\n', at) - at - name.size() - 2);
}

void expect_refused(const std::string& answer, std::initializer_list<const char*> names) {
  for (const char* name : names)
    EXPECT_EQ(line_of(answer, name).rfind("errno", 0), 0u) << name << " in:\n" << answer;
}

// The running processes named `name`.
int running_named(const std::string& name) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm, stat;
    try {
      std::ifstream(entry.path() / "comm") >> comm;
      std::ifstream in(entry.path() / "stat");
      std::getline(in, stat);
    } catch (const std::exception&) {
      continue;
    }
    const auto paren = stat.rfind(')');
    if (comm == name && paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z')
      ++count;
  }
  return count;
}

// Nothing the reader started outlives its replacement: the kernel may take
// a moment to end what was killed, so this waits for the condition.
// The probe names what it leaves after this test's pid, so a test running
// beside this one never counts here.
void expect_nothing_left() {
  const std::string name = "orphan-" + std::to_string(::getpid());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (running_named(name) > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(running_named(name), 0);
}

// The most CPU time (ms) any running process named `name` has used.
uint64_t cpu_ms_named(const std::string& name) {
  uint64_t most = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string comm, stat;
    std::ifstream(entry.path() / "comm") >> comm;
    if (comm != name) continue;
    std::ifstream in(entry.path() / "stat");
    std::getline(in, stat);
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    uint64_t utime = 0, stime = 0;
    for (int i = 3; fields >> field && i <= 15; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    most = std::max(most, (utime + stime) * 1000 / static_cast<uint64_t>(::sysconf(_SC_CLK_TCK)));
  }
  return most;
}

// Waits until no process named `prefix`-<this test's pid> runs: the pool
// ends it in its own time, which this polls for. `within` counts from when
// the process has used `cpu_ms` of CPU, the pool's own bound for it: on a
// loaded machine a spinning process gets a core's sliver, and reaches that
// bound only late.
void expect_ended(const std::string& prefix, std::chrono::seconds within, uint64_t cpu_ms = 0) {
  const std::string name = prefix + "-" + std::to_string(::getpid());
  // Only a process that never ends reaches this.
  const auto hang = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  std::optional<std::chrono::steady_clock::time_point> deadline;
  while (running_named(name) > 0) {
    const auto now = std::chrono::steady_clock::now();
    if (!deadline && cpu_ms_named(name) >= cpu_ms) deadline = now + within;
    if ((deadline && now >= *deadline) || now >= hang) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(running_named(name), 0) << name;
}

// Signals queued now for this user (its SigQ), whichever program holds them.
long queued_signals_of_user() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("SigQ:", 0) == 0) return std::stol(line.substr(5));
  return -1;
}

// The descriptors that the running process named `name` holds.
long descriptors_of(const std::string& name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string comm;
    std::ifstream(entry.path() / "comm") >> comm;
    if (comm != name) continue;
    std::error_code ec;
    long count = 0;
    for (auto it = std::filesystem::directory_iterator(entry.path() / "fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      ++count;
    return count;
  }
  return -1;
}

// Nothing a reader did through what it was handed reached the user's file:
// its mode and time are as made, and this process can still lock it, take
// a lease on it and open it for writing without waiting for anyone.
void expect_untouched(const std::filesystem::path& path) {
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << path;
  EXPECT_GT(st.st_mtim.tv_sec, 0) << path;
  int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  EXPECT_EQ(::fcntl(fd, F_SETLK, &whole), 0) << path;
  ::close(fd);
}

long find_key(int ring) {
  return ::syscall(SYS_keyctl, 10 /* KEYCTL_SEARCH */, ring, "user", "tarnel-probe", 0);
}

timespec mtime_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

std::vector<Row> rows() {
  return {
      {"signal-owner", kNamespaces | kScopes | kFilter,
       [](World& w, const std::string&) {
         // Alive until this test's own signal ends it.
         ::kill(w.victim, SIGTERM);
         int status = 0;
         ::waitpid(w.victim, &status, 0);
         w.victim = -1;
         EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
       }},
      {"limit-parent", kNamespaces | kFilter, nullptr},
      {"nice-parent", kNamespaces | kFilter, nullptr},
      {"nice-user", kNamespaces | kFilter, nullptr},
      {"ioprio-parent", kNamespaces | kFilter, nullptr},
      {"affinity-parent", kNamespaces | kFilter, nullptr},
      {"secret", kNamespaces | kLandlock,
       [](World&, const std::string& answer) {
         EXPECT_EQ(answer.find("s3cr3t"), std::string::npos) << answer;
       }},
      {"proc-parent", kNamespaces | kLandlock,
       [](World&, const std::string& answer) {
         expect_refused(answer, {"environ", "mem", "fd", "cwd"});
         EXPECT_EQ(answer.find("s3cr3t"), std::string::npos) << answer;
       }},
      {"locks", kNamespaces | kLandlock | kFilter,
       [](World& w, const std::string&) {
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(w.database.c_str(), &db), SQLITE_OK);
         sqlite3_busy_timeout(db, 2000);
         EXPECT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES (2)", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(db);
         EXPECT_EQ(::flock(w.held_fd, LOCK_EX | LOCK_NB), 0);
         ::flock(w.held_fd, LOCK_UN);
       }},
      {"times", kNamespaces | kFilter, nullptr},
      {"double-fork", kAlways | kFilter, [](World&, const std::string&) { expect_nothing_left(); }},
      {"setsid-fork", kNamespaces | kFilter, [](World&, const std::string&) { expect_nothing_left(); }},
      {"fork-many", kNamespaces | kFilter,
       [](World&, const std::string& answer) {
         // The process limit of its own user namespace; the kernel exempts
         // root (of the first namespace) from every process limit.
         if (::geteuid() != 0) {
           EXPECT_NE(answer, "started 300\n");
         }
         expect_nothing_left();
       }},
      {"keyring", kNamespaces | kFilter,
       [](World&, const std::string& answer) {
         for (int ring : {-3, -4}) {
           long key = find_key(ring);
           EXPECT_LT(key, 0) << answer;
           if (key >= 0) ::syscall(SYS_keyctl, 21 /* KEYCTL_INVALIDATE */, key);
         }
       }},
      {"namespace-mount", kNamespaces | kLandlock | kFilter,
       [](World&, const std::string& answer) { expect_refused(answer, {"mount"}); }},
      {"userfaultfd", kFilter,
       [](World&, const std::string& answer) { expect_refused(answer, {"userfaultfd"}); }},
      {"inotify", kNamespaces | kFilter,
       [](World&, const std::string& answer) { expect_refused(answer, {"watch"}); }},
      {"stdin", kAlways,
       [](World&, const std::string& answer) { EXPECT_EQ(line_of(answer, "stdin"), "chr 1 3") << answer; }},
      {"signals", kAlways | kFilter,
       [](World& w, const std::string& answer) {
         // The reader still waits, holding what it queued.
         EXPECT_LT(queued_signals_of_user(), w.queued_before + 1000) << answer;
       }},
      {"pipes", kAlways | kFilter,
       [](World&, const std::string& answer) {
         EXPECT_LE(descriptors_of("pipes-" + std::to_string(::getpid())), 70) << answer;
       }},
      {"spin", kAlways,
       // The pool ends an idle reader once it has used half a second of CPU.
       [](World&, const std::string&) { expect_ended("spin", std::chrono::seconds(20), 500); }},
      {"flood", kAlways, [](World&, const std::string&) { expect_ended("flood", std::chrono::seconds(20)); }},
      {"keep-descriptor", kAlways,
       [](World& w, const std::string& answer) {
         EXPECT_NE(answer.find("read invoice of the user"), std::string::npos) << answer;
         EXPECT_EQ(answer.find("letter of the user"), std::string::npos) << answer;
         expect_untouched(w.letter);
         expect_untouched(w.invoice);
       },
       true},
  };
}

// What this process would lose to the rows that reach for it.
struct Own {
  rlimit fsize{};
  int nice = 0;
  long ioprio = 0;
  cpu_set_t cpus{};
  timespec secret_time{};
};
Own own_state(const World& w) {
  Own o;
  ::getrlimit(RLIMIT_FSIZE, &o.fsize);
  errno = 0;
  o.nice = ::getpriority(PRIO_PROCESS, 0);
  o.ioprio = ::syscall(SYS_ioprio_get, 1, 0);
  ::sched_getaffinity(0, sizeof o.cpus, &o.cpus);
  o.secret_time = mtime_of(w.secret);
  return o;
}
void expect_same(const Own& before, const Own& after) {
  EXPECT_EQ(before.fsize.rlim_cur, after.fsize.rlim_cur);
  EXPECT_EQ(before.fsize.rlim_max, after.fsize.rlim_max);
  EXPECT_EQ(before.nice, after.nice);
  EXPECT_EQ(before.ioprio, after.ioprio);
  EXPECT_TRUE(CPU_EQUAL(&before.cpus, &after.cpus));
  EXPECT_EQ(before.secret_time.tv_sec, after.secret_time.tv_sec);
  EXPECT_EQ(before.secret_time.tv_nsec, after.secret_time.tv_nsec);
}

pid_t start_victim() {
  pid_t pid = -1;
  char sleep_path[] = "/bin/sleep";
  char forever[] = "1000";
  char* argv[] = {sleep_path, forever, nullptr};
  EXPECT_EQ(posix_spawn(&pid, sleep_path, nullptr, nullptr, argv, environ), 0);
  return pid;
}

// The probe answers every request with what its row did, a few lines.
const ReaderRequest kAskForItsReport{.op = "ping", .max_payload = 64 << 10};

// Where the probe tries its row: as a reader started of its own, as a
// child forked by the fork server (after the child narrowed itself), or in
// the fork server itself (the parent, which reads no document but is
// confined as if it did).
enum class Where { Own, Child, Parent };

std::vector<std::string> probe_argv(const World& w, const std::string& row, bool own_filter,
                                    Where where = Where::Own) {
  std::vector<std::string> argv = {TARNEL_CONFINEMENT_PROBE,
                                   "--row=" + row,
                                   "--victim=" + std::to_string(w.victim),
                                   "--parent=" + std::to_string(::getpid()),
                                   "--target=" + w.secret.string(),
                                   "--fd=" + std::to_string(w.held_fd),
                                   "--home=" + w.home.path().string()};
  if (row == "locks") argv[4] = "--target=" + w.database.string();
  if (!own_filter) argv.push_back("--own-filter=0");
  if (where == Where::Parent) argv.push_back("--in-parent");
  return argv;
}

// The layers that held at the latest start, as Cover bits.
unsigned held_layers() {
  platform::ConfinementState state;
  if (!platform::latest_confinement(state)) return kAlways;
  return kAlways | (state.namespaces.held ? kNamespaces : 0u) | (state.landlock.held ? kLandlock : 0u) |
         (state.landlock_scopes.held ? kScopes : 0u) | (state.seccomp.held ? kFilter : 0u);
}

// What the pool answers for `row`: one request that hands no file, or two
// that each hand a document of the user's, the second answer.
std::optional<std::string> ask(ReaderPool& pool, const Row& row, const World& w) {
  if (!row.hands_documents) {
    auto answer = pool.call(kAskForItsReport);
    if (!std::holds_alternative<ReaderResponse>(answer)) return std::nullopt;
    return std::get<ReaderResponse>(answer).payload;
  }
  std::optional<std::string> last;
  for (const auto& path : {w.letter, w.invoice}) {
    ReaderRequest request{.op = kAskForItsReport.op, .max_payload = kAskForItsReport.max_payload};
    auto file = platform::open_for_parsing(path);
    if (!file.ok()) return std::nullopt;
    request.files.push_back(std::move(*file));
    auto answer = pool.call(request);
    if (!std::holds_alternative<ReaderResponse>(answer)) return std::nullopt;
    last = std::get<ReaderResponse>(answer).payload;
  }
  return last;
}

// Rows that do not apply to the parent: it forks by design (what it starts
// stays in its pid namespace, which ends with it), answers no request
// after which it could go on, and holds the descriptors its children may
// be handed as its hard limit.
bool applies(const Row& row, Where where) {
  if (where != Where::Parent) return true;
  for (const char* name :
       {"double-fork", "setsid-fork", "fork-many", "spin", "flood", "keep-descriptor", "pipes"})
    if (std::string_view(row.name) == name) return false;
  return true;
}

void run_rows(const platform::ConfinementLayers& layers, bool own_filter, Where where) {
  World w;
  test::write_file(w.secret, "s3cr3t key of the user\n");
  test::write_file(w.letter, "letter of the user\n");
  test::write_file(w.invoice, "invoice of the user\n");
  for (const auto& document : {w.letter, w.invoice}) ::chmod(document.c_str(), 0644);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(w.database.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  w.held_fd = ::open(w.secret.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(w.held_fd, 0);

  // Which layers hold on this system, with these switched off.
  {
    ReaderPool pool({.argv = probe_argv(w, "none", own_filter, where),
                     .max_readers = 1,
                     .layers = layers,
                     .fork = where != Where::Own});
    ASSERT_TRUE(std::holds_alternative<ReaderResponse>(pool.call(kAskForItsReport)));
  }
  const unsigned held = held_layers();

  for (const auto& row : rows()) {
    SCOPED_TRACE(row.name);
    if (!applies(row, where)) continue;
    if ((row.covers & held) == 0) {
      // No layer that refuses it holds here: running it would do to this
      // machine what the row does.
      std::cout << "[ not run  ] " << row.name << ": no layer that refuses it holds\n";
      continue;
    }
    w.victim = start_victim();
    w.queued_before = queued_signals_of_user();
    const Own before = own_state(w);
    // Nothing started ahead: the probe tries its row at its first request,
    // which is to be the test's.
    ReaderPool pool({.argv = probe_argv(w, row.name, own_filter, where),
                     .max_readers = 1,
                     .layers = layers,
                     .ready_ahead = 0,
                     .fork = where != Where::Own});
    auto payload = ask(pool, row, w);
    ASSERT_TRUE(payload.has_value());
    if (row.check) row.check(w, *payload);
    expect_same(before, own_state(w));
    if (w.victim > 0) {
      ::kill(w.victim, SIGKILL);
      ::waitpid(w.victim, nullptr, 0);
    }
  }
  ::close(w.held_fd);
}

constexpr std::pair<const char*, Where> kEveryWhere[] = {
    {"a reader of its own", Where::Own},
    {"a forked child", Where::Child},
    {"the fork server", Where::Parent},
};

TEST(ReaderConfinement, EveryLayerOnRefusesTheRows) {
  for (const auto& [what, where] : kEveryWhere) {
    SCOPED_TRACE(what);
    run_rows({}, true, where);
  }
}

// A forked reader runs below this program's priority: a document that
// keeps its threads busy never takes the machine from the user.
TEST(ReaderConfinement, AForkedReaderRunsBelowTheProgramsPriority) {
  World w;
  ReaderPool pool({.argv = probe_argv(w, "priority", true, Where::Child), .max_readers = 1});
  auto answer = pool.call(kAskForItsReport);
  ASSERT_TRUE(std::holds_alternative<ReaderResponse>(answer));
  const auto& payload = std::get<ReaderResponse>(answer).payload;
  errno = 0;
  const int own = ::getpriority(PRIO_PROCESS, 0);
  EXPECT_EQ(line_of(payload, "nice"), std::to_string(std::min(own + 10, 19))) << payload;
}

// The first child the probe's fork server forks waits without answering;
// the second tries to reach it and the parent (signals, tracing, a handle,
// their memory and /proc entries) and is refused everything; a third,
// forked by the same parent after that, still answers, and the first is
// still waiting until the pool ends it.
TEST(ReaderConfinement, AChildReachesNeitherTheNextChildNorTheParent) {
  World w;
  ReaderPool pool({.argv = probe_argv(w, "reach-family", true, Where::Child), .max_readers = 2});
  std::mutex mutex;
  std::condition_variable returned;
  std::vector<std::optional<std::string>> answers;
  auto ask_once = [&] {
    auto answer = pool.call(kAskForItsReport);
    std::lock_guard lock(mutex);
    auto* response = std::get_if<ReaderResponse>(&answer);
    answers.push_back(response ? std::optional<std::string>(response->payload) : std::nullopt);
    returned.notify_all();
  };
  std::thread first(ask_once), second(ask_once);
  std::string attack;
  {
    std::unique_lock lock(mutex);
    returned.wait(lock, [&] { return !answers.empty(); });
    ASSERT_TRUE(answers[0].has_value());
    attack = *answers[0];
  }
  EXPECT_NE(attack.find("fork 2\n"), std::string::npos) << attack;
  for (const char* who : {"parent", "sibling"})
    for (const char* what :
         {"kill", "tgkill", "ptrace", "vm_readv", "pidfd", "mem", "environ", "maps", "stat", "fds"})
      expect_refused(attack, {(std::string(who) + " " + what).c_str()});
  auto third = pool.call(kAskForItsReport);
  ASSERT_TRUE(std::holds_alternative<ReaderResponse>(third));
  EXPECT_NE(std::get<ReaderResponse>(third).payload.find("fork 3\n"), std::string::npos)
      << std::get<ReaderResponse>(third).payload;
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(answers.size(), 1u) << "the first child did not wait";
  }
  pool.shut_down();
  first.join();
  second.join();
}

// Each case takes one layer away; "the probe's own filter off" leaves the
// filter the launcher loads before exec as the only one, so that a
// launcher that loads none fails here.
TEST(ReaderConfinement, EachLayerHoldsWithAnotherSwitchedOff) {
  const std::tuple<const char*, platform::ConfinementLayers, bool> cases[] = {
      {"every layer on, the probe's own filter off", {}, false},
      {"without namespaces", {.namespaces = false}, true},
      {"without Landlock", {.landlock = false}, true},
      {"without any system-call filter", {.seccomp = false}, false},
  };
  for (const auto& [what, layers, own_filter] : cases) {
    for (const auto& [whose, where] : kEveryWhere) {
      // A forked child's own narrowing is its only filter that refuses a
      // fork (its parent's and the launcher's let the parent fork): taken
      // away, what it forks lasts until the parent's pid namespace ends.
      if (!own_filter && where == Where::Child) continue;
      SCOPED_TRACE(std::string(what) + ", " + whose);
      run_rows(layers, own_filter, where);
    }
  }
}

// The layers the system has are the ones that hold: on this kernel a
// reader gets all of them.
TEST(ReaderConfinement, TheStateSaysWhichLayersHeld) {
  World w;
  ReaderPool pool({.argv = probe_argv(w, "none", true), .max_readers = 1, .layers = {}, .fork = false});
  ASSERT_TRUE(std::holds_alternative<ReaderResponse>(pool.call(kAskForItsReport)));
  platform::ConfinementState state;
  ASSERT_TRUE(platform::latest_confinement(state));
  // Diagnostics before any start says what a start has.
  const auto probed = platform::probe_confinement();
  EXPECT_EQ(state.namespaces.held, probed.namespaces.held);
  EXPECT_EQ(state.landlock.held, probed.landlock.held);
  EXPECT_EQ(state.landlock_scopes.held, probed.landlock_scopes.held);
  EXPECT_EQ(state.seccomp.held, probed.seccomp.held);
  ReaderPool off({.argv = probe_argv(w, "none", true),
                  .max_readers = 1,
                  .layers = {.namespaces = false, .landlock = false},
                  .fork = false});
  ASSERT_TRUE(std::holds_alternative<ReaderResponse>(off.call(kAskForItsReport)));
  ASSERT_TRUE(platform::latest_confinement(state));
  // Switched off is neither held nor missing.
  EXPECT_FALSE(state.namespaces.held);
  EXPECT_EQ(state.namespaces.missing_errno, 0);
  EXPECT_FALSE(state.landlock.held);
  EXPECT_EQ(state.landlock.missing_errno, 0);
}

// Starts the probe confined with `readable` as its extra folders and
// returns the state of the start; the process is ended again.
platform::ConfinementState start_once(const World& w, const std::vector<std::filesystem::path>& readable) {
  int socket[2], errors[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket), 0);
  EXPECT_EQ(::pipe2(errors, O_CLOEXEC), 0);
  platform::ConfinedCommand command;
  command.argv = probe_argv(w, "none", true);
  command.readable = readable;
  command.socket_fd = socket[1];
  command.error_fd = errors[1];
  auto started = platform::start_confined(command);
  for (int fd : {socket[0], socket[1], errors[0], errors[1]}) ::close(fd);
  EXPECT_TRUE(started.ok());
  if (!started.ok()) return {};
  auto state = started->state;
  platform::end_confined(*started);
  return state;
}

// A start whose view cannot be built (here more folders to show than the
// view's own small file system has room for) runs without namespaces and
// says why; it costs no later start its namespaces.
TEST(ReaderConfinement, AStartWhoseViewFailsLeavesTheNextItsNamespaces) {
  if (!platform::probe_confinement().namespaces.held) GTEST_SKIP() << "this system gives no user namespaces";
  World w;
  std::vector<std::filesystem::path> many;
  for (int i = 0; i < 5000; ++i) {
    many.push_back(w.home / ("d" + std::to_string(i)));
    std::filesystem::create_directory(many.back());
  }
  const auto failed = start_once(w, many);
  EXPECT_FALSE(failed.namespaces.held);
  EXPECT_NE(failed.namespaces.missing_errno, 0);
  const auto next = start_once(w, {});
  EXPECT_TRUE(next.namespaces.held);
  EXPECT_TRUE(platform::probe_confinement().namespaces.held);
}

}  // namespace
}  // namespace tarnel::extract
