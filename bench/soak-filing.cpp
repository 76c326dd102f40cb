// Soak of filing across two file systems under crashes: documents wait in
// an inbox on one file system and are filed by the rename step into a
// folder on another (a copy, a sync, a no-replace rename, then the source
// removed); a child process does the filing and is killed with SIGKILL at
// random moments, and each restart runs the start-up recovery on the same
// database and folders before filing goes on. At the end every document is
// counted by its content.
//
//   soak-filing SOURCE TARGET [--count N] [--kills K] [--seed S]
//
// SOURCE and TARGET are folders on two different file systems, outside the
// system folders (for instance a folder in the home folder and one on a USB
// disk or a tmpfs mounted under /home). Prints one JSON line: documents,
// kills, lost (no copy anywhere), duplicated (more than one copy),
// leftovers (hidden move temporaries left behind), seconds.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <span>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "engine/engine.h"
#include "engine/startup.h"
#include "pipeline/rename_step.h"
#include "platform/file_identity.h"
#include "store/job_queries.h"
#include "store/jobs.h"
#include "store/store.h"

namespace fs = std::filesystem;
using namespace tarnel;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "soak-filing: %s\n", message.c_str());
  std::exit(2);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Document n: a first line that names it, then filler; sizes from 64 KiB to
// about 4 MiB so that copies take long enough to be cut off.
std::string document(int n, std::mt19937& random) {
  std::string text = fmt::format("soak document {}\n", n);
  const size_t size = 65536 + random() % (4u << 20);
  text.reserve(size);
  while (text.size() < size) text += fmt::format("{} ", random());
  return text;
}

std::shared_ptr<store::Store> open(const fs::path& db) {
  auto store = store::open_store(db);
  if (!store.ok()) fail(store.error().display());
  return *store;
}

// What the engine's worker does for each file in the inbox, without the
// analysis: a job for it (the one left "processing" by a recovery, or a new
// one), then the rename step into the target folder.
void file_everything(const fs::path& db, const fs::path& inbox, const fs::path& target) {
  auto store = open(db);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(inbox))
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with("."))
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  // Jobs a recovery sent back to the worker: their files are taken again.
  const store::JobStatus unfinished[] = {store::JobStatus::Processing, store::JobStatus::Renaming};
  auto jobs = store::query_jobs(*store, std::span<const store::JobStatus>(unfinished), 1'000'000);
  if (!jobs.ok()) fail(jobs.error().display());
  std::map<std::string, int64_t> requeued;
  for (const auto& job : *jobs) requeued[job.current_path] = job.id;
  for (const fs::path& path : files) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    const store::FileFacts facts{
        platform::file_identity(path), st.st_size,
        static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
    Result<int64_t> id = 0;
    if (auto again = requeued.find(path.string()); again != requeued.end()) {
      id = again->second;
    } else {
      auto known = store::is_known_file(*store, facts, path);
      if (known.ok() && *known) continue;
      id = store::insert_job(*store, std::nullopt, path, facts);
      if (!id.ok()) fail(id.error().display());
    }
    const pipeline::ExpectedIdentity expected{facts.file_id, static_cast<uint64_t>(facts.size),
                                              facts.modified_ns};
    const std::string stem = path.stem().string();
    auto renamed = pipeline::rename_to_target(*store, *id, path, target, "Filed " + stem, "txt", expected);
    if (!renamed.ok()) fail(renamed.error().display());
  }
}

// The start-up pass's recovery, as the program runs it after a crash.
void recover(const fs::path& db) {
  auto store = open(db);
  auto engine = std::make_shared<engine::Engine>(
      store, [] {}, nullptr);
  engine::recover_interrupted_jobs(*engine);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: soak-filing SOURCE TARGET [--count N] [--kills K] [--seed S]");
  const fs::path source = argv[1], target = argv[2];
  int count = 500, kills = 50;
  unsigned seed = 1;
  for (int i = 3; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--count")
      count = std::stoi(argv[i + 1]);
    else if (flag == "--kills")
      kills = std::stoi(argv[i + 1]);
    else if (flag == "--seed")
      seed = static_cast<unsigned>(std::stoul(argv[i + 1]));
    else
      fail("unknown option " + flag);
  }
  struct stat a {
  }, b{};
  if (::stat(source.c_str(), &a) != 0 || ::stat(target.c_str(), &b) != 0) fail("both folders must exist");
  if (a.st_dev == b.st_dev) fail("SOURCE and TARGET are on one file system");

  const fs::path run = source / fmt::format("soak-{}", ::getpid());
  const fs::path inbox = run / "inbox", filed = target / fmt::format("soak-{}", ::getpid());
  fs::create_directories(inbox);
  fs::create_directories(filed);
  const fs::path db = run / "tarnel.db";
  std::mt19937 random(seed);
  std::map<std::string, int> copies;  // content -> copies found
  for (int n = 0; n < count; ++n) {
    const std::string text = document(n, random);
    copies[text] = 0;
    std::ofstream(inbox / fmt::format("doc-{:04}.txt", n), std::ios::binary) << text;
  }
  open(db);  // creates the schema once, before any child

  const auto started = std::chrono::steady_clock::now();
  int done_kills = 0;
  while (true) {
    const pid_t child = ::fork();
    if (child < 0) fail("fork failed");
    if (child == 0) {
      file_everything(db, inbox, filed);
      ::_exit(0);
    }
    bool killed = false;
    if (done_kills < kills) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 400));
      killed = ::kill(child, SIGKILL) == 0;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
      ++done_kills;
    } else if (!killed || WIFEXITED(status)) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the filing child failed");
      if (done_kills >= kills) break;
    }
    recover(db);
  }
  recover(db);
  file_everything(db, inbox, filed);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  int leftovers = 0;
  for (const fs::path& folder : {inbox, filed}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().starts_with(".tarnel-move-")) {
        ++leftovers;
        continue;
      }
      auto it = copies.find(read_all(entry.path()));
      if (it != copies.end()) ++it->second;
    }
  }
  int lost = 0, duplicated = 0;
  for (const auto& [text, n] : copies) {
    if (n == 0) ++lost;
    if (n > 1) ++duplicated;
  }
  std::printf(
      "{\"documents\":%d,\"kills\":%d,\"lost\":%d,\"duplicated\":%d,\"leftovers\":%d,\"seconds\":%.1f}\n",
      count, done_kills, lost, duplicated, leftovers, seconds);
  fs::remove_all(run);
  fs::remove_all(filed);
  return lost == 0 && duplicated == 0 && leftovers == 0 ? 0 : 1;
}
