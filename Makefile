# Two set-up commands: `make run` builds and starts the program, `make test` builds
# with the sanitizers and runs every test (the kept fuzz inputs replayed too). Both
# install what is missing first. `make fuzz` fuzzes the readers of untrusted input.
JOBS      ?= $(shell nproc)
TEST_DIR  := build/test
REL_DIR   := build/release
TSAN_DIR  := build/tsan
BENCH_DIR := build/bench
PKG_DIR   := build/package
FUZZ_DIR  := build/fuzz
FUZZ_SECONDS ?= 60
CMAKE_GEN := -G Ninja

.PHONY: deps run build test tsan bench fuzz install package package-check screenshots clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(REL_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVEMARO_TESTS=OFF
	cmake --build $(REL_DIR) -j $(JOBS)

run: build
	./$(REL_DIR)/bin/vemaro

test: deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMARO_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B $(TSAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMARO_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS) -R '(Converter|Logger|Threaded|Player|DisplayLayout|BoundedQueue)'

bench: deps
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DVEMARO_TESTS=OFF -DVEMARO_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	bash bench/run.sh $(BENCH_DIR)

# Every fuzz target for FUZZ_SECONDS (default 60) each, built with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer; see scripts/fuzz.sh.
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEMARO_FUZZ=ON -DVEMARO_TESTS=OFF \
	      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_targets
	bash scripts/fuzz.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

install: build
	cmake --install $(REL_DIR)

# The Debian package of the release build, in build/package; package-check checks it
# as CI does (lintian, metainfo, desktop entry, both programs run from the package).
package: build
	rm -f $(PKG_DIR)/vemaro_*.deb
	cpack --config $(REL_DIR)/CPackConfig.cmake -B $(PKG_DIR)

package-check: package
	bash scripts/check-package.sh $(PKG_DIR)/vemaro_*.deb

screenshots: build
	bash scripts/screenshots.sh $(REL_DIR)

clean:
	rm -rf build
