# make example : build optimised and run the example job in Octave
# make check   : build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
# make bench   : build optimised and run the benchmarks
# make fuzz    : build the fuzz targets (clang, libFuzzer) and run each for FUZZ_SECONDS (60)
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 6

.PHONY: deps check example bench fuzz fuzz-build clean

deps:
	@scripts/install-deps

check: deps
	cmake -S . -B build/check -DCMAKE_BUILD_TYPE=Debug -DTESSIO_SANITIZE=ON
	cmake --build build/check -j $(JOBS)
	cd build/check && ctest --output-on-failure -j $(JOBS)
	$(MAKE) fuzz-build
	cd build/fuzz && FUZZ_SECONDS=20 ctest --output-on-failure -j $(JOBS) --timeout 320

example: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)
	scripts/run-example build/release

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTESSIO_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	scripts/run-bench build/bench

# The fuzz targets in their own build: every target runs in parallel, each for FUZZ_SECONDS.
fuzz-build:
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=Debug -DTESSIO_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build/fuzz -j $(JOBS)

fuzz: deps fuzz-build
	cd build/fuzz && FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --output-on-failure -j $(FUZZ_JOBS) \
	  --timeout $$(( $(FUZZ_SECONDS) + 300 ))
	scripts/fuzz-summary build/fuzz

clean:
	rm -rf build
