# Two entry points: `make run` builds and runs the server on its shipped configuration,
# `make test` builds and runs every test.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test test-asan fuzz bench package format format-check clean

all: build

deps:
	@./scripts/install-deps.sh

$(BUILD)/Makefile: CMakeLists.txt
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/Makefile

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The server reads server.conf beside the executable and logs to logs/server.log.
run: build
	cd $(BUILD) && ./lum-server

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DLUM_SANITIZE=ON -DLUM_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 600 -E DebianPackage

# Each libFuzzer target for a bounded time on its seed corpus.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DLUM_FUZZ=ON -DLUM_TESTS=OFF -DLUM_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target frame_fuzzer config_fuzzer http_config_fuzzer
	for f in frame config http_config; do \
	  dir=$$(mktemp -d); cp fuzz/corpus/$${f%_config}/* $$dir/ 2>/dev/null || cp fuzz/corpus/http/* $$dir/; \
	  $(FUZZ_BUILD)/fuzz/$${f}_fuzzer -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$dir || exit 1; \
	  rm -rf $$dir; done

# A Debian package: build/lum-server_<version>_<arch>.deb
package: build
	cd $(BUILD) && cpack -G DEB

bench: build
	$(BUILD)/bench/lum_wire_bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

format-check:
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
