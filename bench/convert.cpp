// Conversion speed against the reference tools on the same files:
//   JPEG photos to one PDF: images_to_pdf against `img2pdf`;
//   one PDF page to PNG at 150 dpi: pdf_to_images against `pdftoppm`.
// The fixtures (five 4000 × 3000 photos, a US Letter page of text) are made
// once in a temporary folder with ImageMagick and ghostscript.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/images.h"
#include "convert/output_set.h"
#include "convert/pdf_pages.h"

namespace fs = std::filesystem;
using namespace tarnel;

// Four benchmarks share one set of input files, built by the first one that asks for it and
// deleted when the program exits normally. The Tarnel cases call the conversion functions
// directly, while the reference cases start a command-line tool on the same inputs and wait for it
// to end. Each case fetches the fixtures before its timing loop, so making the photos and the page
// is not measured.
extern char** environ;

namespace {

// Runs a program with an argument vector and waits for it.
int spawn_wait(const std::vector<std::string>& args) {
  // These pointers borrow the strings in `args`, which outlive the call; the closing null marks
  // the end of the list for posix_spawnp.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Searches PATH and returns an error number instead of setting errno. A failed start and a death
  // by signal both give -1, which no exit status (0 to 255) can equal.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Fixtures {
  fs::path dir;
  std::vector<fs::path> photos;
  fs::path letter;

  Fixtures() {
    // The conversions run in tarnel-reader: the one built beside this
    // program's folder (build/bench/..), unless TARNEL_READER names another.
    if (!std::getenv("TARNEL_READER")) {
      std::error_code ec;
      auto self = fs::read_symlink("/proc/self/exe", ec);
      if (!ec) setenv("TARNEL_READER", (self.parent_path().parent_path() / "tarnel-reader").c_str(), 1);
    }
    // mkdtemp writes the final name over the X's, so it needs a writable string.
    std::string templ = (fs::temp_directory_path() / "tarnel-bench-XXXXXX").string();
    dir = ::mkdtemp(templ.data());
    for (int i = 0; i < 5; ++i) {
      auto p = dir / ("photo" + std::to_string(i) + ".jpg");
      // Seeds 1 to 5 give five different photos.
      spawn_wait({"convert", "-size", "4000x3000", "-seed", std::to_string(i + 1), "plasma:fractal",
                  "-quality", "92", p.string()});
      photos.push_back(p);
    }
    letter = dir / "letter.pdf";
    auto text = dir / "letter.txt";
    std::string body;
    for (int i = 0; i < 60; ++i)
      body += "Invoice line " + std::to_string(i) + ": consulting services, 12.50 EUR\n";
    FILE* f = std::fopen(text.c_str(), "w");
    std::fputs(body.c_str(), f);
    std::fclose(f);
    auto ps = dir / "letter.ps";
    // The page is made in two steps, text to PostScript and then PostScript to PDF, so the order
    // matters.
    spawn_wait({"enscript", "-q", "-B", "-M", "Letter", "-o", ps.string(), text.string()});
    spawn_wait({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=pdfwrite", "-sPAPERSIZE=letter", "-o",
                letter.string(), ps.string()});
  }
  ~Fixtures() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixtures& fixtures() {
  // The library may call a benchmark function several times to settle its iteration count; the
  // static keeps those calls on the same files.
  static Fixtures f;
  return f;
}

void BM_PhotosToPdf_Tarnel(benchmark::State& state) {
  auto& fx = fixtures();
  for (auto _ : state) {
    auto pdf = convert::images_to_pdf(fx.photos);
    if (!pdf) state.SkipWithError(pdf.error().message().c_str());
    benchmark::DoNotOptimize(pdf);
  }
}

void BM_PhotosToPdf_Img2pdf(benchmark::State& state) {
  auto& fx = fixtures();
  std::vector<std::string> args{"img2pdf"};
  for (const auto& p : fx.photos) args.push_back(p.string());
  args.push_back("-o");
  args.push_back((fx.dir / "img2pdf.pdf").string());
  for (auto _ : state) {
    // Removing a file that is not there is no error, so the first pass works too. This removal and
    // the tool's process start are part of the measured time.
    fs::remove(fx.dir / "img2pdf.pdf");
    if (spawn_wait(args) != 0) state.SkipWithError("img2pdf failed");
  }
}

void BM_PdfPageToPng_Tarnel(benchmark::State& state) {
  auto& fx = fixtures();
  for (auto _ : state) {
    convert::OutputSet set(fx.dir, 1);
    auto out = convert::pdf_to_images(fx.letter, convert::ConvertFormat::Png, set);
    if (!out || out->size() != 1) state.SkipWithError("pdf_to_images failed");
  }
}

void BM_PdfPageToPng_Pdftoppm(benchmark::State& state) {
  auto& fx = fixtures();
  const std::string out = (fx.dir / "pdftoppm").string();
  for (auto _ : state) {
    // With -singlefile, pdftoppm adds only the extension to the given name, without a page number,
    // so this is the file the previous pass left.
    fs::remove(out + ".png");
    if (spawn_wait({"pdftoppm", "-png", "-r", "150", "-singlefile", fx.letter.string(), out}) != 0)
      state.SkipWithError("pdftoppm failed");
  }
}

}  // namespace

// Wall-clock time is needed because the CPU time of child processes does not count towards this
// process's own.
BENCHMARK(BM_PhotosToPdf_Tarnel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PhotosToPdf_Img2pdf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdfPageToPng_Tarnel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PdfPageToPng_Pdftoppm)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
