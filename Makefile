# make example : build optimised and run the example job in Octave
# make check   : build with AddressSanitizer and UndefinedBehaviorSanitizer, run every test
# make bench   : build optimised and run the benchmarks
JOBS ?= $(shell nproc)

.PHONY: deps check example bench clean

deps:
	@scripts/install-deps

check: deps
	cmake -S . -B build/check -DCMAKE_BUILD_TYPE=Debug -DTESSIO_SANITIZE=ON
	cmake --build build/check -j $(JOBS)
	cd build/check && ctest --output-on-failure -j $(JOBS)

example: deps
	cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)
	scripts/run-example build/release

bench: deps
	cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTESSIO_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	scripts/run-bench build/bench

clean:
	rm -rf build
