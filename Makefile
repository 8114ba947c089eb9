# Wraps CMake. `make` builds, `make test` installs what is missing, builds and runs every test in
# the normal and the sanitizer build, `make demo` runs the gateway against the simulated modem.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
# The modem modemsim plays in `make demo`: wind, generic, quectel or simcom (see modemsim(1)).
MODEM_PROFILE ?= wind
CTEST      := ctest --output-on-failure -j $(JOBS)

.PHONY: all build test test-fast test-asan test-fuzz deps demo bench soak clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory -s

deps:
	@scripts/install-deps

test: deps
	$(MAKE) test-fast
	$(MAKE) test-asan
	$(MAKE) test-fuzz

test-fast: build
	cd $(BUILD) && $(CTEST)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DSMSGW_SANITIZE=ON

test-asan: $(ASAN_BUILD)/CMakeCache.txt
	@cmake --build $(ASAN_BUILD) -j $(JOBS) -- --no-print-directory -s
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST)

# libFuzzer needs clang; each target runs for a short while from its seed corpus.
$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMSGW_FUZZ=ON

test-fuzz: $(FUZZ_BUILD)/CMakeCache.txt
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) -- --no-print-directory -s
	cd $(FUZZ_BUILD) && $(CTEST) --no-tests=ignore

# The load, fault and crash tests in their long form (the short form runs in `make test`).
soak: build
	cd $(BUILD) && SMSGW_SOAK=long $(CTEST) -L soak

bench: build
	@bench/bench_table.py $(BUILD)

# The gateway against the simulated modem in ./run (DEMO_ROOT=... for another root); Ctrl-C stops it.
# Only the programs the demo runs are built, not the tests, benchmarks and fuzz targets.
DEMO_PROGRAMS := msghub mlink modemsim smsctl modemctl smsweb

demo: deps $(BUILD)/CMakeCache.txt
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_PROGRAMS) -- --no-print-directory -s
	@BUILD=$(BUILD) MODEM_PROFILE=$(MODEM_PROFILE) scripts/demo

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
