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

# Starts the desktop program; with no display (or no desktop build) the terminal program.
run: build
	@if [ -x $(BUILD)/bin/tessaly ] && [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
		exec $(BUILD)/bin/tessaly; \
	elif [ -x $(BUILD)/bin/tessaly ]; then \
		echo "No display found: starting the terminal program (tessaly-cli) instead."; \
		exec $(BUILD)/bin/tessaly-cli; \
	else exec $(BUILD)/bin/tessaly-cli; fi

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

# The README's pictures, made by the real program under a virtual X server.
screenshots: build
	@XDG_CONFIG_HOME=$$(mktemp -d) TESSALY_SCREENSHOT=$(CURDIR)/docs/images/desktop.png \
		TESSALY_SCREENSHOT_SCREEN=1 xvfb-run -a -s "-screen 0 1280x900x24" \
		env QT_QPA_PLATFORM=xcb $(BUILD)/bin/tessaly -l docs/images/demo.lg
	@XDG_CONFIG_HOME=$$(mktemp -d) TESSALY_SCREENSHOT=$(CURDIR)/docs/images/editor.png \
		TESSALY_SCREENSHOT_SCREEN=1 xvfb-run -a -s "-screen 0 1280x900x24" \
		env QT_QPA_PLATFORM=xcb $(BUILD)/bin/tessaly -l docs/images/editor.lg

clean:
	rm -rf build build-asan
