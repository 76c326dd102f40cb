# tarnel: the two commands of the README are `make run` and `make test`.
BUILD ?= build
# The benchmarks build in a folder of their own, so turning them on never
# changes what `make test` builds.
BENCH_BUILD ?= build-bench
# The fuzz targets (clang, libFuzzer) and the sanitizer build of the test
# programs each have a folder of their own too.
FUZZ_BUILD ?= build-fuzz
SANITIZE_BUILD ?= build-sanitize
# Seconds each test of the sanitizer run may take: a sanitizer's own report
# can deadlock, and a test that hangs must fail rather than hold the run for
# good. The slowest (OCR) take about two minutes there on a busy machine.
SANITIZE_TIMEOUT ?= 300
# `make fuzz FUZZ_TIME=3600` fuzzes each target for an hour;
# `make fuzz FUZZ_TARGETS="workbook csv"` only those.
FUZZ_TIME ?= 60
FUZZ_TARGETS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test bench run install-user release screenshots clean format format-check fuzz fuzz-build fuzz-smoke test-sanitize

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps format-check
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz-smoke
	cd ui && npm test
	cd tests/mcp-sdk && TARNEL_BIN=$(abspath $(BUILD))/tarnel node --test
	# The desktop program on a virtual display and a private session bus.
	cd tests/e2e && TARNEL_BUILD=$(abspath $(BUILD)) xvfb-run -a dbus-run-session -- node --test --test-concurrency=1

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DTARNEL_BENCH=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@echo "benchmarks are in $(BENCH_BUILD)/bench/"

fuzz-build:
	cmake -S fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

fuzz: deps fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TIME) $(FUZZ_TARGETS)

# Each target over its seed corpus only, so the targets keep building and the
# inputs that once broke a parser keep passing.
fuzz-smoke: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) --smoke

# The C++ test programs under AddressSanitizer and UBSan, stopping at the
# first report. Not part of `make test`: it rebuilds everything.
test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DTARNEL_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(abspath tests/lsan.supp) \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS) --timeout $(SANITIZE_TIMEOUT)
	@# A report from a child (the reader) fails the child, not always the test:
	@# one that expects a damaged file passes over it. So every test's output
	@# is searched too.
	@if grep -n -E 'ERROR: [A-Za-z]+Sanitizer|: runtime error: ' $(SANITIZE_BUILD)/Testing/Temporary/LastTest.log; then \
	  echo "sanitizer reports in the tests' output: $(SANITIZE_BUILD)/Testing/Temporary/LastTest.log"; exit 1; fi

run: deps
	@$(MAKE) --no-print-directory build
	$(BUILD)/tarnel

# The copy in ~/.local that updates itself (see scripts/install-user).
install-user: build
	scripts/install-user $(BUILD)

# A release the copies made by install-user update to (see scripts/make-release):
#   make release VERSION=0.2.0 SECRET_KEY=~/keys/tarnel.key [NOTES_FILE=notes.txt | NOTES="One line."]
#                [URL=https://tarnel.app/updates/] [OUT=folder]
# The secret key stays outside the repository; the build must have been
# configured with its public key (TARNEL_UPDATE_PUBKEY).
release: build
	scripts/make-release --build $(BUILD) --version "$(VERSION)" --secret-key "$(SECRET_KEY)" \
	  $(if $(URL),--url "$(URL)") $(if $(OUT),--out "$(OUT)") \
	  $(if $(NOTES_FILE),--notes-file "$(NOTES_FILE)") $(if $(NOTES),--notes "$$NOTES")

# The README's pictures of the dashboard and the review page, taken from the
# real program on a virtual display (tests/e2e/screenshots.mjs).
screenshots: deps
	@$(MAKE) --no-print-directory build
	cd tests/e2e && TARNEL_BUILD=$(abspath $(BUILD)) xvfb-run -a dbus-run-session -- node screenshots.mjs $(abspath docs)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD)

format:
	find src tests bench fuzz tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# Fails on any file .clang-format would change, so the tree stays formatted
# (`make format` fixes them).
format-check:
	find src tests bench fuzz tools \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror
