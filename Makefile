# tickvane: the two commands a new user needs are `make demo` and `make test`.
BUILD ?= build
GENERATOR ?= Ninja
CMAKE_FLAGS ?=

.PHONY: all deps build test bench demo soak clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout 600

# A synthetic market on a loopback port and the client against it.
demo:
	BUILD=$(BUILD) GENERATOR=$(GENERATOR) scripts/demo

bench: build
	scripts/run-benchmarks $(BUILD)

# Ten minutes of a busy market against the real binary; not part of `test`.
soak: build
	TICKVANE_BIN=$(BUILD)/src/main/tickvane FEEDSIM_BIN=$(BUILD)/tools/feedsim \
	  /usr/bin/python3 tests/e2e/endurance.py soak

clean:
	rm -rf $(BUILD)
