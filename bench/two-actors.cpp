// Two actors on one database, as the desktop program and the assistant
// connector are, with a crash and restart in the middle. A data folder with
// jobs renamed and in review (real files, some on a tmpfs so that moves
// cross file systems), then at once:
//   - a desktop process: the engine's worker processing review jobs again,
//     and a thread approving and approving-and-trusting through the
//     pipeline; it is killed with SIGKILL halfway and started again, and its
//     engine start runs the start-up recovery;
//   - the real connector (`tarnel --mcp` over stdio) undoing, rejecting and
//     approving the same jobs;
//   - this process approving-and-trusting too, on a store of its own, so
//     trusted senders are added from two processes at once.
// At the end every job's record is checked against the disk, every document
// is counted by its content, and every trust is looked for in the settings.
//
//   two-actors [--jobs N] [--actions N] [--seed S] [--tarnel PATH] [--tmpfs DIR] [--base DIR]
//
// The documents go in a new folder under --base (default ~/.cache, or /home
// for root), and a quarter of them under --tmpfs (default /dev/shm).
//
// Prints one JSON line: jobs, actions, conflicts refused, mismatches, lost,
// duplicated, seconds. Mismatches and lost must be 0.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/start.h"
#include "engine/startup.h"
#include "pipeline/approve.h"
#include "pipeline/job_details.h"
#include "platform/file_identity.h"
#include "platform/file_time.h"
#include "store/job_queries.h"
#include "store/jobs.h"
#include "store/settings_store.h"
#include "store/store.h"

#include "folders.h"
#include "mcp_client.h"

namespace fs = std::filesystem;
using namespace tarnel;
using Json = nlohmann::json;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "two-actors: %s\n", message.c_str());
  std::exit(2);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) fail("cannot write " + path.string());
}

std::shared_ptr<store::Store> open(const fs::path& db) {
  auto store = store::open_store(db);
  if (!store.ok()) fail(store.error().display());
  return *store;
}

constexpr int kVendors = 40;

std::string vendor_of(int n) {
  return fmt::format("Vendor {} Ltd", n % kVendors);
}

// Document n: an invoice whose first line names it, so it can be found by
// its content wherever it ends up.
std::string document(int n) {
  return fmt::format(
      "two-actors document {}\n{}\nINVOICE\nInvoice number: INV-{:05}\nInvoice date: 2024-03-{:02}\n"
      "Bill to: Jane Doe\nTotal due: ${}.00\n",
      n, vendor_of(n), n, 1 + n % 28, 100 + n);
}

// Every action that succeeded, as "<actor> <action> <job>" lines; the desktop
// process appends to a file of its own (it may be killed), the others here.
struct Ledger {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
};

// ---- set-up ----

struct Layout {
  fs::path base, shm, db, docs, shm_docs, filed;
};

std::vector<int64_t> make_jobs(const Layout& l, int count) {
  auto store = open(l.db);
  (void)store::modify_settings(*store, [](store::Settings& s) -> Result<void> {
    s.assistant.enabled = true;
    s.assistant.allow_actions = true;
    return {};
  });
  std::vector<int64_t> ids;
  for (int n = 0; n < count; ++n) {
    const fs::path folder = n % 4 == 3 ? l.shm_docs : l.docs;
    const fs::path path = folder / fmt::format("scan {}.txt", n);
    write_file(path, document(n));
    store::FileFacts facts{platform::file_identity(path), static_cast<int64_t>(fs::file_size(path)),
                           platform::unix_ns(fs::last_write_time(path))};
    auto id = store::insert_job(*store, std::nullopt, path, facts);
    if (!id.ok()) fail(id.error().display());
    store::JobOutcome outcome;
    outcome.reason = "Confidence 60% is below the automatic threshold.";
    outcome.confidence = 0.6;
    outcome.doc_type = "Invoice";
    outcome.proposed_name = fmt::format("Vendor {} invoice {}.txt", n % kVendors, n);
    // Every third job also moves, half of those across file systems.
    if (n % 3 == 0) outcome.proposed_dir = (l.filed / fmt::format("Vendor {}", n % kVendors)).string();
    outcome.details =
        Json{{"method", "rules"},
             {"fields", {{"vendor", vendor_of(n)}, {"typeKey", "Invoice"}, {"documentType", "Invoice"}}}};
    auto saved = store::save_job_analysis(*store, *id, store::JobStatus::Review, outcome);
    if (!saved.ok()) fail(saved.error().display());
    ids.push_back(*id);
  }
  // Half of them renamed already, through the pipeline.
  for (size_t i = 0; i < ids.size(); i += 2) {
    auto approved = pipeline::approve_review_item(*store, ids[i], std::nullopt, false);
    if (!approved.ok()) fail(approved.error().display());
  }
  return ids;
}

// ---- the desktop process ----

// Runs until `actions` approvals were tried; each success goes to the
// ledger file at once (the process may be killed at any moment).
int run_desktop(const fs::path& db, const fs::path& ledger, int64_t first_id, int64_t last_id, int actions,
                unsigned seed) {
  auto store = open(db);
  auto engine = engine::start_engine(store, [] {});
  if (!engine.ok()) fail(engine.error().display());
  FILE* out = std::fopen(ledger.c_str(), "a");
  if (!out) fail("cannot open " + ledger.string());
  std::atomic<bool> done{false};
  // The worker takes review jobs again, as a retry from the page does.
  std::thread retries([&] {
    std::mt19937 random(seed * 7 + 1);
    while (!done) {
      const int64_t id = first_id + random() % (last_id - first_id + 1);
      auto job = store::load_job(*store, id);
      if (job.ok() && job->status == store::JobStatus::Review)
        (*engine)->job_sender->send(
            engine::FileJob{.folder_id = std::nullopt, .job_id = id, .path = job->current_path});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::mt19937 random(seed);
  for (int i = 0; i < actions; ++i) {
    const int64_t id = first_id + random() % (last_id - first_id + 1);
    const bool trust = random() % 3 == 0;
    const bool approved = trust ? pipeline::approve_and_trust(*store, id, std::nullopt).ok()
                                : pipeline::approve_review_item(*store, id, std::nullopt, false).ok();
    if (approved) {
      std::fprintf(out, "desktop %s %lld\n", trust ? "trust" : "approve", static_cast<long long>(id));
      std::fflush(out);
    } else {
      std::fprintf(out, "refused\n");
      std::fflush(out);
    }
  }
  done = true;
  retries.join();
  std::fclose(out);
  // Let the worker finish what it holds before the process ends.
  (*engine)->job_sender->close();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return 0;
}

pid_t spawn_desktop(const std::string& self, const fs::path& db, const fs::path& ledger, int64_t first,
                    int64_t last, int actions, unsigned seed) {
  const pid_t pid = fork();
  if (pid < 0) fail("fork failed");
  if (pid == 0) {
    const std::string a = db.string(), b = ledger.string(), c = std::to_string(first),
                      d = std::to_string(last), e = std::to_string(actions), f = std::to_string(seed);
    execl(self.c_str(), self.c_str(), "--desktop", a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str(),
          f.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

// ---- the connector ----

// True when the connector's tool did it, false when it refused.
bool tool(tarnel::bench::McpClient& connector, const std::string& name, int64_t job) {
  Json answer = connector.call("tools/call", {{"name", name}, {"arguments", {{"id", job}}}});
  if (!answer.contains("result")) fail("connector error: " + answer.dump());
  return !answer["result"].value("isError", true);
}

// ---- the check ----

// Where each document is now, by its first line, over every folder the
// documents can be in.
std::map<int, std::vector<fs::path>> find_documents(const std::vector<fs::path>& roots) {
  std::map<int, std::vector<fs::path>> found;
  for (const auto& root : roots) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      const std::string text = read_all(entry.path());
      int n = -1;
      if (std::sscanf(text.c_str(), "two-actors document %d", &n) == 1) found[n].push_back(entry.path());
    }
  }
  return found;
}

int document_number(const fs::path& path) {
  int n = -1;
  if (!fs::exists(path) || std::sscanf(read_all(path).c_str(), "two-actors document %d", &n) != 1) return -1;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 8 && std::string(argv[1]) == "--desktop")
    return run_desktop(argv[2], argv[3], std::atoll(argv[4]), std::atoll(argv[5]), std::atoi(argv[6]),
                       unsigned(std::atoi(argv[7])));

  int jobs = 1000, actions = 600;
  unsigned seed = 1;
  const fs::path self = fs::canonical("/proc/self/exe");
  std::string tarnel = (self.parent_path().parent_path() / "tarnel").string();
  fs::path tmpfs = "/dev/shm";
  fs::path base_root;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--jobs")
      jobs = std::atoi(argv[i + 1]);
    else if (flag == "--actions")
      actions = std::atoi(argv[i + 1]);
    else if (flag == "--seed")
      seed = unsigned(std::atoi(argv[i + 1]));
    else if (flag == "--tarnel")
      tarnel = argv[i + 1];
    else if (flag == "--tmpfs")
      tmpfs = argv[i + 1];
    else
      fail(
          "usage: two-actors [--jobs N] [--actions N] [--seed S] [--tarnel PATH] [--tmpfs DIR] [--base DIR]");
  }
  if (!fs::exists(tarnel)) fail("no tarnel program at " + tarnel + " (give --tarnel)");

  const auto started = std::chrono::steady_clock::now();
  Layout l;
  // Documents live where a user keeps them: the system folders (root's home
  // among them) are refused as places to file into.
  if (base_root.empty()) base_root = bench::documents_root();
  fs::create_directories(base_root);
  l.base = bench::new_folder(base_root, "tarnel-two-actors");
  if (l.base.empty()) fail("cannot make a folder in " + base_root.string());
  l.shm = bench::new_folder(tmpfs, "tarnel-two-actors");
  if (l.shm.empty()) fail("cannot make a folder in " + tmpfs.string());
  l.db = l.base / "data" / "tarnel.db";
  l.docs = l.base / "docs";
  l.shm_docs = l.shm / "docs";
  l.filed = l.base / "filed";
  for (const auto& d : {l.db.parent_path(), l.docs, l.shm_docs, l.filed}) fs::create_directories(d);

  const std::vector<int64_t> ids = make_jobs(l, jobs);
  const int64_t first = ids.front(), last = ids.back();
  const fs::path ledger_file = l.base / "desktop-ledger.txt";
  Ledger ledger;
  std::atomic<int64_t> refused{0};

  // The desktop process, killed halfway and started again.
  const std::string self_text = self.string();
  pid_t desktop = spawn_desktop(self_text, l.db, ledger_file, first, last, actions / 2, seed);

  // This process trusts senders too, on its own store.
  std::thread here([&] {
    auto store = open(l.db);
    std::mt19937 random(seed * 13 + 5);
    for (int i = 0; i < actions / 4; ++i) {
      const int64_t id = first + random() % (last - first + 1);
      if (pipeline::approve_and_trust(*store, id, std::nullopt).ok())
        ledger.add(fmt::format("here trust {}", id));
      else
        ++refused;
    }
  });

  // The connector undoes, rejects and approves the same jobs.
  std::thread connector([&] {
    tarnel::bench::McpClient c(tarnel, l.db.parent_path());
    c.initialize("two-actors");
    std::mt19937 random(seed * 31 + 3);
    for (int i = 0; i < actions; ++i) {
      const int64_t id = first + random() % (last - first + 1);
      const int pick = random() % 5;
      const char* name = pick < 3 ? "undo_rename" : pick == 3 ? "reject_suggestion" : "approve_suggestion";
      const char* action = pick < 3 ? "undo" : pick == 3 ? "reject" : "approve";
      if (tool(c, name, id))
        ledger.add(fmt::format("connector {} {}", action, id));
      else
        ++refused;
    }
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  kill(desktop, SIGKILL);
  waitpid(desktop, nullptr, 0);
  desktop = spawn_desktop(self_text, l.db, ledger_file, first, last, actions / 2, seed + 1);
  int status = 0;
  waitpid(desktop, &status, 0);
  connector.join();
  here.join();

  // What the program does at its next start: recover what a killed actor left.
  {
    auto store = open(l.db);
    auto engine = std::make_shared<engine::Engine>(
        store, [] {}, nullptr);
    engine::recover_interrupted_jobs(*engine);
  }

  // The ledger: the desktop's lines (refusals counted), then the others'.
  std::vector<std::string> lines = ledger.lines;
  {
    std::ifstream in(ledger_file);
    for (std::string line; std::getline(in, line);) {
      if (line == "refused")
        ++refused;
      else
        lines.push_back(line);
    }
  }
  // Per job: approvals (plain or with trust, from any actor), rejections,
  // undos. A job is approved or rejected at most once, and undone at most
  // once, never without an approval before.
  std::map<int64_t, std::map<std::string, int>> applied;
  std::set<std::string> trusted_vendors;
  for (const auto& line : lines) {
    char actor[32], action[32];
    long long id = 0;
    if (std::sscanf(line.c_str(), "%31s %31s %lld", actor, action, &id) != 3) continue;
    std::string a = action;
    if (a == "trust") {
      for (size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == id) trusted_vendors.insert(vendor_of(int(i)));
      a = "approve";
    }
    ++applied[id][a];
  }

  auto store = open(l.db);
  int64_t mismatches = 0;
  for (const auto& [id, counts] : applied) {
    const int approvals = counts.count("approve") ? counts.at("approve") : 0;
    const int rejections = counts.count("reject") ? counts.at("reject") : 0;
    const int undos = counts.count("undo") ? counts.at("undo") : 0;
    if (approvals + rejections > 1 || undos > 1) {
      std::fprintf(stderr, "job %lld: applied twice (%d approvals, %d rejections, %d undos)\n",
                   static_cast<long long>(id), approvals, rejections, undos);
      ++mismatches;
    }
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    auto job = store::load_job(*store, ids[i]);
    if (!job.ok()) fail(job.error().display());
    if (document_number(job->current_path) != int(i)) {
      std::fprintf(stderr, "job %lld (%s): its record says %s\n", static_cast<long long>(ids[i]),
                   std::string(store::job_status_text(job->status)).c_str(), job->current_path.c_str());
      ++mismatches;
    }
  }
  const auto found = find_documents({l.docs, l.shm_docs, l.filed});
  int64_t lost = 0, duplicated = 0;
  for (int n = 0; n < jobs; ++n) {
    auto it = found.find(n);
    if (it == found.end())
      ++lost;
    else if (it->second.size() > 1)
      ++duplicated;
  }
  // Every trust that succeeded left its sender in the settings.
  auto settings = store::load_settings(*store);
  if (!settings.ok()) fail(settings.error().display());
  int64_t trusts_lost = 0;
  for (const auto& vendor : trusted_vendors) {
    bool there = false;
    for (const auto& t : settings->trusted_senders)
      there = there || pipeline::trusted_sender_matches(t, vendor, "Invoice");
    if (!there) ++trusts_lost;
  }

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%s\n", Json{{"jobs", jobs},
                           {"actions", int64_t(lines.size()) + refused.load()},
                           {"applied", lines.size()},
                           {"conflicts_refused", refused.load()},
                           {"mismatches", mismatches},
                           {"lost", lost},
                           {"duplicated", duplicated},
                           {"trusts_lost", trusts_lost},
                           {"seconds", std::round(seconds * 100) / 100}}
                          .dump()
                          .c_str());
  std::error_code ec;
  fs::remove_all(l.base, ec);
  fs::remove_all(l.shm, ec);
  return mismatches == 0 && lost == 0 && duplicated == 0 && trusts_lost == 0 ? 0 : 1;
}
