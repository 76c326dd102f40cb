# tarnel: the two commands of the README are `make run` and `make test`.
BUILD ?= build
# The benchmarks build in a folder of their own, so turning them on never
# changes what `make test` builds.
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test bench run clean format

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: deps
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cd ui && npm test
	cd tests/mcp-sdk && TARNEL_BIN=$(abspath $(BUILD))/tarnel node --test

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DTARNEL_BENCH=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@echo "benchmarks are in $(BENCH_BUILD)/bench/"

run: deps
	@$(MAKE) --no-print-directory build
	$(BUILD)/tarnel

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i
