// How long a reader takes to start and give its first answer: a ping, then
// warm_up (the PDF library loaded), through a fresh pool each time, with
// the confinement as the pool starts it and with every layer switched off,
// beside a reader started as the pool started it before it was confined
// (posix_spawn, no init, no namespaces, the program's environment). Then
// the first answer of a fresh reader for a file: a one-page text PDF and a
// photographed-looking page for OCR, both made here with enscript,
// ghostscript, pdftoppm and ImageMagick.
//
// Last, a stream of ten PDFs through one warm pool, back to back and with a
// pause between them: a file's wait for its reader as the worker sees it.
//
//   reader-start [--rounds N]
//
// Prints one JSON line: the median milliseconds of each way, to the first
// answer, to the warm reader, to each file's text, and per file of a stream.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "extract/extract.h"
#include "extract/reader_client.h"
#include "extract/reader_protocol.h"
#include "platform/file_read.h"
#include "run_command.h"
#include "timing.h"

extern char** environ;

using namespace tarnel;
using Clock = std::chrono::steady_clock;

namespace {

struct Times {
  double first = 0, warm = 0;
};

struct Page {
  std::filesystem::path path;
  extract::FileKind kind;
};

// A fresh reader's first answer for `page`: the start, the libraries, the
// file's text.
double first_text_through_pool(const platform::ConfinementLayers& layers, const Page& page) {
  extract::ReaderPool pool({.argv = {}, .max_readers = 1, .layers = layers});
  const auto size = std::filesystem::file_size(page.path);
  const auto t0 = Clock::now();
  auto outcome = extract::extract_text(page.path, page.kind, size, pool);
  const auto t1 = Clock::now();
  if (!std::holds_alternative<extract::ExtractedText>(outcome))
    std::fprintf(stderr, "no text from %s\n", page.path.c_str());
  return bench::ms(t0, t1);
}

Times through_pool(const platform::ConfinementLayers& layers) {
  extract::ReaderPool pool({.argv = {}, .max_readers = 1, .layers = layers});
  const auto t0 = Clock::now();
  auto ping = pool.call({.op = "ping"});
  const auto t1 = Clock::now();
  const bool warm = pool.warm_up();
  const auto t2 = Clock::now();
  if (!std::holds_alternative<extract::ReaderResponse>(ping) || !warm)
    std::fprintf(stderr, "reader failed\n");
  return {bench::ms(t0, t1), bench::ms(t0, t2)};
}

// The start the pool made before its readers were confined.
Times spawned_plainly(const Page* page = nullptr) {
  const auto t0 = Clock::now();
  int fds[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  int child = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
  ::close(fds[1]);
  std::vector<std::string> args = {extract::reader_executable().string(), "--serve-fd=3",
                                   "--memory-limit=" + std::to_string(3ull << 30),
                                   "--resident-bound=" + std::to_string(1ull << 30)};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0) env_store.emplace_back(*e);
  env_store.emplace_back("OMP_THREAD_LIMIT=1");
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child, 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(child);
  auto ask = [&](const char* op) {
    extract::ReaderRequest request{.op = op};
    request.params["cpu_seconds"] = 120;
    extract::write_frame(fds[0], extract::request_header(request), "", Clock::time_point::max());
    return std::holds_alternative<extract::Frame>(extract::read_frame(fds[0], Clock::time_point::max()));
  };
  if (page) {
    auto file = platform::open_for_parsing(page->path);
    extract::ReaderRequest request{.op = "extract_text",
                                   .params = {{"kind", static_cast<int>(page->kind)},
                                              {"size", std::filesystem::file_size(page->path)},
                                              {"cpu_seconds", 120}},
                                   .max_payload = extract::EXTRACT_ANSWER_BYTES};
    const int handed[] = {file.ok() ? file->fd.get() : -1};
    if (file.ok()) request.files.push_back(std::move(*file));
    extract::write_frame(fds[0], extract::request_header(request), "", Clock::time_point::max(), handed);
    const bool answered =
        std::holds_alternative<extract::Frame>(extract::read_frame(fds[0], Clock::time_point::max()));
    const auto t1 = Clock::now();
    if (!answered) std::fprintf(stderr, "reader failed\n");
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return {bench::ms(t0, t1), 0};
  }
  const bool pinged = ask("ping");
  const auto t1 = Clock::now();
  const bool warmed = ask("warm_up");
  const auto t2 = Clock::now();
  if (!pinged || !warmed) std::fprintf(stderr, "reader failed\n");
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return {bench::ms(t0, t1), bench::ms(t0, t2)};
}

// A file's wait for its reader in a stream of files: `count` documents
// one after another through one pool, as the worker hands them, with
// `gap` between them as the pipeline's own work (analysis, the rename)
// leaves; the median time of a document's extract_text, its reader's
// start included when it had to wait for one.
double stream_per_document(const Page& page, int count, std::chrono::milliseconds gap) {
  extract::ReaderPool pool({});
  pool.warm_up();
  const auto size = std::filesystem::file_size(page.path);
  std::vector<double> each;
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(gap);
    const auto t0 = Clock::now();
    auto outcome = extract::extract_text(page.path, page.kind, size, pool);
    each.push_back(bench::ms(t0, Clock::now()));
    if (!std::holds_alternative<extract::ExtractedText>(outcome))
      std::fprintf(stderr, "no text from %s\n", page.path.c_str());
  }
  return bench::median(each);
}

}  // namespace

// The two pages, in a folder of their own; false when a tool is missing.
bool make_pages(const std::filesystem::path& dir, Page& pdf, Page& scan) {
  const auto text = dir / "invoice.txt";
  FILE* f = std::fopen(text.c_str(), "w");
  if (!f) return false;
  std::fputs(
      "Northwind Traders Ltd\nInvoice 2024-117\nDate: 12 March 2024\n\n"
      "2 x Paper A4      24.00\n1 x Toner         62.50\nTotal due GBP    132.60\n",
      f);
  std::fclose(f);
  pdf = {dir / "invoice.pdf", extract::FileKind::Pdf};
  scan = {dir / "scan.png", extract::FileKind::Image};
  const auto ps = dir / "invoice.ps";
  const auto drawn = dir / "drawn";
  return bench::run_quiet({"enscript", "-B", "-q", "-o", ps.string(), text.string()}) == 0 &&
         bench::run_quiet({"ps2pdf", ps.string(), pdf.path.string()}) == 0 &&
         bench::run_quiet({"pdftoppm", "-png", "-r", "200", "-gray", "-singlefile", pdf.path.string(),
                           drawn.string()}) == 0 &&
         bench::run_quiet({"convert", drawn.string() + ".png", "-rotate", "1.5", "-attenuate", "0.3",
                           "+noise", "Gaussian", "-flatten", scan.path.string()}) == 0;
}

int main(int argc, char** argv) {
  int rounds = 20;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
  const auto dir = std::filesystem::temp_directory_path() / ("reader-start-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Page pdf, scan;
  if (!make_pages(dir, pdf, scan)) {
    std::fprintf(stderr, "reader-start: enscript, ps2pdf, pdftoppm and convert make its pages\n");
    return 1;
  }
  std::vector<double> plain_first, plain_warm, off_first, off_warm, on_first, on_warm;
  for (int r = 0; r < rounds; ++r) {
    auto p = spawned_plainly();
    plain_first.push_back(p.first);
    plain_warm.push_back(p.warm);
    auto off = through_pool({.namespaces = false, .landlock = false, .seccomp = false});
    off_first.push_back(off.first);
    off_warm.push_back(off.warm);
    auto on = through_pool({});
    on_first.push_back(on.first);
    on_warm.push_back(on.warm);
  }
  // The pages cost more a round: a third as many rounds.
  const int page_rounds = std::max(3, rounds / 3);
  std::vector<double> page_ms[2][3];
  for (int r = 0; r < page_rounds; ++r)
    for (int i = 0; i < 2; ++i) {
      const Page& page = i == 0 ? pdf : scan;
      page_ms[i][0].push_back(spawned_plainly(&page).first);
      page_ms[i][1].push_back(
          first_text_through_pool({.namespaces = false, .landlock = false, .seccomp = false}, page));
      page_ms[i][2].push_back(first_text_through_pool({}, page));
    }
  // A stream of PDFs: back to back, and with the pause of a pipeline.
  std::vector<double> stream_now, stream_paced;
  for (int r = 0; r < page_rounds; ++r) {
    stream_now.push_back(stream_per_document(pdf, 10, std::chrono::milliseconds(0)));
    stream_paced.push_back(stream_per_document(pdf, 10, std::chrono::milliseconds(200)));
  }
  std::filesystem::remove_all(dir);
  nlohmann::ordered_json out;
  out["rounds"] = rounds;
  out["unconfined_spawn_ms"] = {{"first_answer", bench::median(plain_first)},
                                {"warm", bench::median(plain_warm)}};
  out["layers_off_ms"] = {{"first_answer", bench::median(off_first)}, {"warm", bench::median(off_warm)}};
  out["confined_ms"] = {{"first_answer", bench::median(on_first)}, {"warm", bench::median(on_warm)}};
  for (int i = 0; i < 2; ++i)
    out[i == 0 ? "first_pdf_text_ms" : "first_ocr_text_ms"] = {
        {"rounds", page_rounds},
        {"unconfined_spawn", bench::median(page_ms[i][0])},
        {"layers_off", bench::median(page_ms[i][1])},
        {"confined", bench::median(page_ms[i][2])}};
  out["pdf_stream_ms"] = {{"rounds", page_rounds},
                          {"back_to_back", bench::median(stream_now)},
                          {"paced_200ms", bench::median(stream_paced)}};
  std::printf("%s\n", out.dump().c_str());
}
