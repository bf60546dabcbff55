# Tessaly: the two set-up commands are `make run` and `make test`.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: deps configure build run run-cli test asan test-asan bench fuzz package clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Starts the desktop program when it has been built, the terminal program otherwise.
run: build
	@if [ -x $(BUILD)/bin/tessaly ]; then exec $(BUILD)/bin/tessaly; else exec $(BUILD)/bin/tessaly-cli; fi

run-cli: build
	@exec $(BUILD)/bin/tessaly-cli

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan BUILD_TYPE=Debug CMAKE_ARGS="-DTESSALY_SANITIZE=ON"

# A Debian package of the programs, the procedure library and the help pages.
package: build
	@cd $(BUILD) && cpack -G DEB

bench: build
	@python3 bench/run.py --build $(BUILD)

clean:
	rm -rf build build-asan
