# The two commands of the README. Both install what is missing first.
.PHONY: run test bench deps build-release build-debug records install-desktop clean

JOBS ?= $(shell nproc)

deps:
	@scripts/deps

build-release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-debug: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)

run: build-release
	./build/release/brevonix $(ARGS)

# CTest runs the interface's units and its demonstration browser runs too (see CMakeLists.txt).
test: build-debug
	ctest --preset debug -j $(JOBS)

# Rewrites the interface's record types from the core's records (test_app fails while they differ).
records: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS) --target brevonix-record-types
	./build/debug/brevonix-record-types ui/src/bridge/records.generated.ts

# Registers the optimised program with the desktop (launcher entry and the six URL schemes).
install-desktop: build-release
	scripts/install-desktop build/release/brevonix

# Builds the benchmarks; run them one by one from build/bench (bench_<name>).
bench: deps
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)

clean:
	rm -rf build
