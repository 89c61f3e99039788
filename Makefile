# Two commands do everything on a fresh Debian 12 machine:
#   make run    install what is missing, build, start the window
#   make test   install what is missing, build, run every test
# In CI (CI=true) warnings are errors.

PRESET ?= $(if $(filter true,$(CI)),ci,default)
DEPS ?= build

.PHONY: all deps configure build run test test-asan fuzz bench package clean

all: build

deps:
	@tools/install-deps $(DEPS)

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET)

# The two programs (the window, and vennaro-calc for where there is no
# display); the tests are built by make test.
run: DEPS = run
run: configure
	@cmake --build --preset $(PRESET) --target vennaro vennaro-calc
	@build/src/vennaro

test: build
	@ctest --preset $(PRESET)

# Every test once more under address and undefined-behaviour sanitizers.
test-asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ctest --preset asan

# Every fuzz target for FUZZ_SECONDS each (libFuzzer, clang, sanitizers).
FUZZ_SECONDS ?= 20
fuzz: DEPS = fuzz
fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@tools/fuzz $(FUZZ_SECONDS)

# Benchmarks of the formulas and the window's cascades; medians of 5 runs.
bench: DEPS = bench
bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench
	@QT_QPA_PLATFORM=offscreen build-bench/bench/vennaro_bench --benchmark_repetitions=5 \
		--benchmark_report_aggregates_only=true

# A Debian package in build-package/ (vennaro_<version>_<arch>.deb).
package: DEPS = package
package: deps
	@cmake --preset package >/dev/null
	@cmake --build --preset package
	@cd build-package && cpack

clean:
	rm -rf build build-asan build-package build-fuzz build-bench
