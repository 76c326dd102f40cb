// The main process's side of the tarnel-reader helpers: a small pool of
// reader processes, each started with an argument vector (never a shell), one
// request at a time per reader and one document in its life. A reader that crashes, runs past its time
// limit or breaks its memory limit is killed and replaced, and the call that
// met it gets a ReaderBreakdown, which the caller words as that file's
// "damaged" message: a malicious download never ends the program.
//
// Where the reader is: $TARNEL_READER when set and not empty (tests, odd
// installs), else "tarnel-reader" in the folder of the running executable
// (/proc/self/exe), which is where the build and the install put it; when it
// is not there but one folder up is (the build tree's tests/ and bench/
// programs), that one.
//
// Confinement: each reader is started confined from outside, before its
// own code runs (platform/confined_start.h): its own namespaces and a
// read-only view of the system data (and, while requests still name files
// by their paths, of the folders where users keep files), Landlock, the
// reader's system-call filter, no
// file written, no descriptor but its socket and its error pipe, whose
// output is read, capped and logged as a marked value
// (reader_error_output.h). When a reader is replaced, or the program ends,
// everything the reader started ends with it. A layer the system lacks is
// logged once; the others still hold.
//
// The readers are forked (Options::fork, platform/fork_server.h): one
// reader program, the fork server, is started confined as above, loads and
// warms its libraries, reads nothing, and forks a child per request; the
// pool talks to each child alone, on a socket of its own, and ends it
// through a process handle after its answer. Once documents come, one
// child is forked ahead of the next (Options::ready_ahead): it narrows
// itself and waits blocked for its request, holding nothing of a document,
// so that a stream of files waits for its reading and not for a fork as
// well; it is ended with the pool, or with the parent it was forked by. A
// fork server that ended or stopped answering is started again at the
// next request. The rest of this
// comment is the road of readers started one by one (the stand-ins).
//
// One document per reader: a reader handed a file (a document to read or
// convert) is ended after its answer, whatever it answered, and never
// serves another, so nothing a document leaves in a reader (a duplicate of
// its descriptor, a thread, a parser it took over) reaches another
// document's answer. It is killed as its answer is back; the kernel's
// tear-down of its namespaces (tens of milliseconds) is waited for by the
// pool's thread rather than by the caller, with at most max_readers being
// torn down at once. Requests that hand no file (ping, warm_up) keep the
// reader. So that no file waits for a start, the pool's own thread keeps
// Options::ready_ahead readers started and warm ahead of the next
// document. Nor is a reader handed the user's file itself: it gets a sealed
// copy in memory of what was opened, never more than the request's bounds
// (extract/handed_copy.h), through which the user's file can be neither
// changed nor locked.
//
// Limits: the reader applies them to itself before it reads any request
// (arguments --memory-limit=BYTES, an address-space limit, and, per request,
// a CPU-time limit of the call's time-out); the launcher puts a hard CPU
// limit over its whole life and small limits on its queued signals and
// descriptors; the pool also kills a reader that has not answered within
// the time-out, counting wall-clock time, and one that uses CPU while it
// waits idle. A request refused memory at the limit goes once more to a
// fresh reader (a second refusal is the file's breakdown, MemoryLimit).
//
// Ending: shut_down() (and the destructor) ends every reader, the calls
// under way with it, and joins the pool's threads; the program calls
// shut_down_default_reader_pool() before it exits, so that no thread of
// the pool logs while the program's static objects go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "extract/handed_copy.h"
#include "extract/reader_error_output.h"
#include "extract/reader_protocol.h"
#include "platform/confined_start.h"

namespace tarnel::extract {

struct ReaderBreakdown {
  enum class Kind {
    Crashed,      // the reader died or sent no well-formed answer
    TimedOut,     // no answer within the time-out
    Unavailable,  // no reader could be started
    MemoryLimit,  // refused memory at its limit, on a fresh reader too
    NotHanded,    // a file could not be copied to hand (`refused`)
  };
  Kind kind;
  std::string detail;  // for logs, and for Unavailable the reason
  int os_code = 0;     // Unavailable, NotHanded: the system's refusal, when it was one
  CopyRefusal::Kind refused = CopyRefusal::Kind::Unreadable;  // NotHanded
};

using ReaderCallResult = std::variant<ReaderResponse, ReaderBreakdown>;

// The sentence for a reader that could not be started, whatever the caller
// was reading: the fault is the installation's, never the user's file.
std::string reader_unavailable_message(const ReaderBreakdown& breakdown);

// The reader executable as described above.
std::filesystem::path reader_executable();

class ReaderPool {
 public:
  struct Options {
    std::vector<std::string> argv;  // argv[0] is the executable; empty: reader_executable()
    // Enough that two files whose readers take long (a parser that hangs
    // until its time-out) leave one for the files behind them.
    size_t max_readers = 3;
    std::chrono::milliseconds timeout{120'000};
    uint64_t memory_limit = 3ull << 30;
    // A reader after OCR and PDF work holds about a tenth of this; one that
    // holds more after a request keeps something of an earlier file.
    uint64_t resident_bound = 1ull << 30;
    // The confinement's layers; tests switch one off, or all of them for a
    // stand-in reader that is a shell script.
    platform::ConfinementLayers layers = {};
    // Readers started (and warmed) ahead of the next document, once a
    // document came; 0: none, each document waits for its start (the
    // pool's thread still watches the idle readers).
    size_t ready_ahead = 1;
    // The reader is a fork server (tarnel-reader --fork-server,
    // platform/fork_server.h): started confined once, warmed, it forks a
    // child per request, and each child serves that one request and ends.
    // false: each reader is a program started confined of its own, which
    // serves the reader's protocol itself (the stand-ins of the tests).
    bool fork = true;
    // A call that finds no reader can be started for now (the user's
    // processes at their limit) waits for one at most its time-out, and is
    // then answered Unavailable (the connector, whose caller waits on it);
    // false: it waits until one starts (a file being filed waits rather
    // than failing for good).
    bool bounded_start_wait = false;
  };

  explicit ReaderPool(Options options);
  ~ReaderPool();  // shut_down()
  ReaderPool(const ReaderPool&) = delete;
  ReaderPool& operator=(const ReaderPool&) = delete;

  // Sends `request` to an idle reader (starting one while fewer than
  // max_readers run, else waiting for one) and returns its answer. A reader
  // found dead before the request, one the request could not be written to,
  // or one that ended without sending a single byte of answer may never have
  // seen the file: the request goes once more to a fresh reader, so a reader
  // that died just before a request does not make that file "damaged". A
  // second such end is the file's breakdown; the time-out, counted from when
  // a reader takes the request, bounds both tries. So does a request refused
  // memory at the reader's limit. Any breakdown on a reader that served
  // earlier requests (one that stopped answering while idle, or was worn by
  // what it read before) may be the reader's own: the request goes once more
  // to a fresh reader, with a time-out of its own, and only a breakdown of
  // a fresh reader is the file's. The request's files go to the reader as
  // sealed copies (they stay open here); one that cannot be copied is the
  // reader's Unavailable. An answer whose payload is longer
  // than request.max_payload, or that carries a descriptor, is a breakdown
  // (Crashed) and the reader is replaced; it is refused on its length
  // field, and what came with it is closed on receipt.
  ReaderCallResult call(const ReaderRequest& request);
  ReaderCallResult call(const ReaderRequest& request, std::chrono::milliseconds timeout);

  // Starts a reader and has it load the PDF library, so the first file pays
  // no start-up (the reader makes its OCR engines for the first page that
  // needs them). Blocks until done: callers run it in the background. False
  // when a reader could not start or warm, which is left to the first file
  // to report.
  bool warm_up();

  // The longest a call may take (Options::timeout): a caller's own limit
  // for a file stays within it.
  std::chrono::milliseconds timeout() const { return options_.timeout; }

  // Readers alive now (idle or busy); for tests and diagnostics.
  size_t live_readers() const;

  // Waits, for at most `limit`, until no reader is alive and the error
  // output has closed every ended reader's pipe: only then are the
  // descriptors the pool holds for readers all closed. For tests.
  bool wait_readers_gone(std::chrono::milliseconds limit);

  // Ends every reader (the calls under way get a breakdown, later calls
  // Unavailable) and joins the pool's threads, the error output's too.
  // Blocks until the calls under way have returned.
  void shut_down();

 private:
  struct Reader {
    platform::ConfinedProcess process;  // the reader's init (platform/confined_start.h)
    int fd = -1;
    int pidfd = -1;       // a forked reader, which has no init of its own
    bool served = false;  // has answered a request other than the warm-up
    // The program's CPU time (ms) when it last went idle, when known.
    std::optional<uint64_t> idle_since_cpu;
  };
  std::variant<Reader, ReaderBreakdown> spawn();
  // A reader program started confined: a reader of its own, or (`server`)
  // the fork server.
  std::variant<Reader, ReaderBreakdown> spawn_process(bool server);
  // spawn() of a forked reader: the fork server (started, or started again
  // when it ended or stopped answering) forks one.
  std::variant<Reader, ReaderBreakdown> fork_child();
  // Starts the fork server and waits for it to be warm, under
  // server_mutex_; the reason when it could not.
  std::optional<ReaderBreakdown> start_server(std::chrono::steady_clock::time_point deadline);
  void end_server();  // under server_mutex_
  // spawn() and the warm-up request, for a reader started ahead.
  std::optional<Reader> spawn_warm();
  void discard(Reader& reader);
  // The request's files as copies to hand, or why not (see call()).
  std::variant<HandedFiles, ReaderBreakdown> copies_to_hand(const ReaderRequest& request,
                                                            std::chrono::milliseconds timeout);
  // An idle reader, a newly started one, or the reason none could start.
  // `fresh`: one that has served no request yet; when every slot is held,
  // an idle reader that has makes way for it.
  // `document`: the request hands a file, and readers are started ahead
  // from now on.
  // `give_up`: when the starts that fail for now are no longer tried.
  std::variant<Reader, ReaderBreakdown> take(bool fresh, bool document,
                                             std::optional<std::chrono::steady_clock::time_point> give_up);
  // Ends a reader that is done (it was handed a document, or broke down):
  // kills it at once and leaves the wait for the kernel's tear-down of
  // its namespaces to the pool's thread, which also starts the next one
  // ahead; the caller has its answer without that wait.
  void retire(Reader& reader);
  // Waits for the readers retire() killed, under mutex_, which it releases
  // while it waits: those already gone (Gone), and also the oldest when
  // none was (One), or all (All).
  enum class Reap { Gone, One, All };
  void reap_ended(std::unique_lock<std::mutex>& lock, Reap how);
  // Back to the idle readers, after a request that handed it no file.
  void keep(Reader& reader);
  void mark_busy(const Reader& reader);  // under mutex_
  void not_busy(const Reader& reader);   // under mutex_
  // The pool's thread: starts readers ahead and ends idle ones that use CPU.
  void run_ahead();
  void end_spinning_idle(std::unique_lock<std::mutex>& lock);

  Options options_;
  std::optional<platform::SeccompProgram> filter_;  // compiled once, loaded by each start
  ReaderErrorOutput errors_;
  mutable std::mutex mutex_;
  std::condition_variable available_;  // callers wait for an idle reader or a free slot
  std::condition_variable ahead_;      // the pool's thread waits for work
  std::vector<Reader> idle_;
  std::vector<std::pair<int, int>> busy_;  // (pid, handle) of readers out on a call
  size_t live_ = 0;
  size_t starting_ = 0;  // started by the pool's thread, not yet idle
  // Killed by retire(), not yet waited for; they take no slot of
  // max_readers, and the pool's thread waits for one before it starts
  // another when there are as many.
  std::vector<platform::ConfinedProcess> ended_;
  size_t reaping_ = 0;           // taken from ended_, being waited for
  bool reaper_running_ = false;  // the pool's thread runs and will wait for ended_
  bool used_ = false;            // the pool's thread runs once the pool has been used
  bool ahead_wanted_ = false;    // readers are started ahead once a document came
  bool closed_ = false;
  std::thread thread_;
  // The fork server, started on first use: one fork at a time.
  std::mutex server_mutex_;
  std::optional<platform::ConfinedProcess> server_;
  int control_ = -1;
};

// The process-wide pool that extraction uses, started on first use.
ReaderPool& default_reader_pool();

// Makes the process-wide pool, when it is made, bound each call's wait for
// a reader by the call's time-out (Options::bounded_start_wait): for the
// connector, whose every answer waits on the call. Call it before the pool
// is first used.
void bound_default_reader_waits();

// Shuts the process-wide pool down if it was started; for the program's
// end, after which extraction reports the reader unavailable.
void shut_down_default_reader_pool();

}  // namespace tarnel::extract
