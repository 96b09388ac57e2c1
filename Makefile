# tickvane: the two commands a new user needs are `make demo` and `make test`.
BUILD ?= build
GENERATOR ?= Ninja
CMAKE_FLAGS ?=
JOBS ?= 2
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build test bench demo soak soak-quiet soak-idle test-wake clean fuzz test-sanitize install package

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# The program, the simulator and the manual page; tests and benchmarks are built on demand.
build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j$(JOBS)

# The end-to-end suites start once the program and its test-CA twin are built; the test
# programs build beside them and then run (scripts/run-tests). Tests that start real
# peers or the program hold locks, so those of one kind run one at a time.
test: build
	cmake --build $(BUILD) -j$(JOBS) --target tickvane_testca
	scripts/run-tests $(BUILD) $(JOBS)

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# $(BUILD)/tickvane_<version>_amd64.deb
package: build
	cd $(BUILD) && cpack -G DEB

# A synthetic market on a loopback port and the client against it.
demo:
	BUILD=$(BUILD) GENERATOR=$(GENERATOR) scripts/demo

bench: build
	cmake --build $(BUILD) -j$(JOBS) --target all_benchmarks
	scripts/run-benchmarks $(BUILD)

# Ten minutes of a busy market against the real binary, then four of reconnects each after a
# whole 20,000-symbol market (resident memory at most 96 MiB) and one of messages that never
# end (at most 128 MiB ever resident); not part of `test`.
soak: build
	TICKVANE_BIN=$(BUILD)/src/main/tickvane FEEDSIM_BIN=$(BUILD)/tools/feedsim \
	  /usr/bin/python3 tests/e2e/endurance.py soak
	TICKVANE_BIN=$(BUILD)/src/main/tickvane /usr/bin/python3 tests/e2e/endurance.py reconnects
	TICKVANE_BIN=$(BUILD)/src/main/tickvane /usr/bin/python3 tests/e2e/endurance.py endless

# Waking from sleep over WebSocket: the wall clock is set to its own time, which the kernel
# treats as a resume. That touches the whole machine's clock, so not part of `test`.
test-wake: build
	cd tests/e2e && TICKVANE_BIN=$(abspath $(BUILD))/src/main/tickvane \
	  /usr/bin/python3 -m unittest -v wake_after_sleep

# A snapshot, then QUIET_MINUTES of silence from live WebSocket and QUIC servers: the client
# must stay Connected on one connection all along. Not part of `test`.
QUIET_MINUTES ?= 5
soak-quiet: build
	cmake --build $(BUILD) -j$(JOBS) --target tickvane_testca
	TICKVANE_BIN=$(BUILD)/src/main/tickvane TICKVANE_TESTCA_BIN=$(BUILD)/tests/e2e/tickvane_testca \
	  TICKVANE_TESTCA_DIR=$(BUILD)/e2e-ca PEERS_DIR=$(CURDIR)/tests/peers \
	  /usr/bin/python3 tests/e2e/endurance.py quiet --minutes $(QUIET_MINUTES)

# A snapshot, then 20 s of silence: how often the feed threads wake. Not part of `test`.
soak-idle: build
	cmake --build $(BUILD) -j$(JOBS) --target tickvane_testca
	TICKVANE_BIN=$(BUILD)/src/main/tickvane TICKVANE_TESTCA_BIN=$(BUILD)/tests/e2e/tickvane_testca \
	  TICKVANE_TESTCA_DIR=$(BUILD)/e2e-ca PEERS_DIR=$(CURDIR)/tests/peers \
	  /usr/bin/python3 tests/e2e/endurance.py idle

# Unit tests under ASan + UBSan, then the tests that run threads under TSan; each in its own tree.
SANITIZE_FLAGS = -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTICKVANE_BENCH=OFF $(CMAKE_FLAGS)
UNIT_TESTS = base_tests core_tests term_tests ui_tests feed_tests main_tests feedsim_tests
THREAD_TESTS = Concurrency|WsFeed|QuicFeed\.
# Flat memory over 30,000 streams is measured in the plain build: the sanitizers' allocators
# hold freed memory back on purpose, and LeakSanitizer checks for leaks here instead.
# The install and package checks need the program, which these trees do not build.
NOT_SANITIZED = ^e2e_|^install_|QuicFeedLong

test-sanitize: deps
	cmake -S . -B $(BUILD)-asan $(SANITIZE_FLAGS) -DTICKVANE_SANITIZE=address,undefined
	cmake --build $(BUILD)-asan -j$(JOBS) --target $(UNIT_TESTS)
	cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --output-on-failure --timeout 600 -E '$(NOT_SANITIZED)'
	cmake -S . -B $(BUILD)-tsan $(SANITIZE_FLAGS) -DTICKVANE_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j$(JOBS) --target feed_tests main_tests
	cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure --timeout 600 -R '$(THREAD_TESTS)'

# libFuzzer targets (clang), each run for FUZZ_SECONDS from its committed seeds (fuzz/corpus).
FUZZ_SECONDS ?= 60
fuzz: deps
	BUILD=$(BUILD)-fuzz FUZZ_SECONDS=$(FUZZ_SECONDS) scripts/run-fuzzers

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
