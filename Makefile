# tarnel: the two commands of the README are `make run` and `make test`.
BUILD ?= build
# The benchmarks build in a folder of their own, so turning them on never
# changes what `make test` builds.
BENCH_BUILD ?= build-bench
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test bench run install-user clean format format-check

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
	cd ui && npm test
	cd tests/mcp-sdk && TARNEL_BIN=$(abspath $(BUILD))/tarnel node --test
	# The desktop program on a virtual display and a private session bus.
	cd tests/e2e && TARNEL_BUILD=$(abspath $(BUILD)) xvfb-run -a dbus-run-session -- node --test --test-concurrency=1

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DTARNEL_BENCH=ON -DBUILD_TESTING=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	@echo "benchmarks are in $(BENCH_BUILD)/bench/"

run: deps
	@$(MAKE) --no-print-directory build
	$(BUILD)/tarnel

# The copy in ~/.local that updates itself (see scripts/install-user).
install-user: build
	scripts/install-user $(BUILD)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

# Fails on any file .clang-format would change, so the tree stays formatted
# (`make format` fixes them).
format-check:
	find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format --dry-run -Werror
