# Tessaly: the two set-up commands are `make run` and `make test`.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: deps configure build run run-cli test asan test-asan bench fuzz package package-check clean screenshots \
	web web-run web-test

# The groups of Debian packages to install (scripts/install-deps.sh): what running needs,
# and for some targets more (set below for them and what they build).
DEPS ?= build
deps:
	@scripts/install-deps.sh $(DEPS)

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

test: DEPS = build test
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan BUILD_TYPE=Debug CMAKE_ARGS="-DTESSALY_SANITIZE=ON"

# libFuzzer targets, built with clang in their own folder, each run for FUZZ_SECONDS on a
# working corpus seeded from the behaviour cases and fuzz/seeds/. Findings (a crash, a leak,
# running out of memory, or an input still running after 30 s) land in
# build-fuzz/artifacts/. Each target's scratch directories live under build-fuzz/scratch/
# and go when its run ends.
# Fork mode restarts the target now and then: the names an input interns stay for good,
# and a fresh process keeps the name table small.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_TARGETS ?= fuzz_reader fuzz_eval fuzz_load fuzz_bmp
fuzz:
	@scripts/install-deps.sh build test clang
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTESSALY_FUZZ=ON -DTESSALY_GUI=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	@python3 fuzz/make_corpus.py . $(FUZZ_BUILD)/seeds
	@found=""; fb=$(abspath $(FUZZ_BUILD)); for t in $(FUZZ_TARGETS); do \
	  seeds=$${t#fuzz_}; art=$$fb/artifacts/$$t; scratch=$$fb/scratch/$$t; \
	  rm -rf $$art $$scratch; mkdir -p $$fb/corpus/$$t $$art $$scratch; \
	  dict=""; [ $$t = fuzz_bmp ] || dict="-dict=$$fb/seeds/logo.dict"; \
	  echo "== $$t for $(FUZZ_SECONDS) s"; \
	  TMPDIR=$$scratch $$fb/bin/$$t $$fb/corpus/$$t $$fb/seeds/$$seeds $$dict \
	    -fork=1 -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
	    -max_total_time=$(FUZZ_SECONDS) -timeout=30 -rss_limit_mb=4096 -detect_leaks=0 \
	    -artifact_prefix=$$art/ >$$art/log.txt 2>&1; \
	  grep -E "^#[0-9]+: cov" $$art/log.txt | tail -1 | sed -E "s/^#([0-9]+):.* cov: ([0-9]+) .*(oom.*) time.*/executions \1, coverage \2, \3/"; \
	  grep -E "^SUMMARY" $$art/log.txt || true; \
	  rm -rf $$scratch; \
	  ls $$art | grep -E '^(crash|leak|timeout|oom)-' | sed 's/^/  finding: /'; \
	  if ls $$art | grep -qE '^(crash|leak|timeout|oom)-'; then found="$$found $$t"; fi; \
	done; \
	if [ -n "$$found" ]; then echo "Findings (see $(FUZZ_BUILD)/artifacts/):$$found"; exit 1; fi

# A Debian package of the programs, the procedure library and the help pages, built in its
# own folder with the prefix /usr (the programs look for their data there) and no tests.
# package-check builds it and checks it with lintian (no error, no warning) and appstreamcli.
PACKAGE_BUILD ?= build-package
package:
	@scripts/install-deps.sh build package
	@cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_INSTALL_PREFIX=/usr -DTESSALY_TESTS=OFF >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@rm -f $(PACKAGE_BUILD)/tessaly_*.deb
	@cd $(PACKAGE_BUILD) && cpack -G DEB >/dev/null && ls $(CURDIR)/$(PACKAGE_BUILD)/tessaly_*.deb

package-check: package
	@scripts/install-deps.sh package-check
	@scripts/check-package.sh $(PACKAGE_BUILD)/tessaly_*.deb

bench: DEPS = build bench
bench: build
	@python3 bench/run.py --build $(BUILD)

# The README's pictures, made by the real program under a virtual X server with a small
# window manager (installed for this only).
screenshots: DEPS = build test screenshots
screenshots: build
	@printf 'load "examples/koch\nsnowflake 400 4\n' | $(BUILD)/bin/tessaly-cli -w 560 -h 560 \
		--save-png docs/images/first-steps.png
	@scripts/screenshots.sh $(BUILD)/bin/tessaly docs/images

# The web build in its own folder, made with Emscripten: the page in $(WEB_BUILD)/site and
# the terminal build for Node, $(WEB_BUILD)/tessaly-node.js. web-run serves the page on this
# machine (WEB_PORT, or a free port when that one is taken), cross-origin isolated so that
# the interpreter runs in a worker; web-test runs the behaviour cases against the Node build
# and the page in headless Chromium, with the interpreter in its worker and on the page's
# thread.
WEB_BUILD ?= build-web
WEB_PORT  ?= 8000
# Emscripten's tools find Debian's acorn module here.
WEB_ENV   := NODE_PATH=/usr/share/nodejs$${NODE_PATH:+:$$NODE_PATH}
web:
	@scripts/install-deps.sh web
	@out=$$($(WEB_ENV) emcmake cmake -S web -B $(WEB_BUILD) -G Ninja 2>&1) || { echo "$$out"; exit 1; }
	@$(WEB_ENV) cmake --build $(WEB_BUILD) -j $(JOBS)

web-run: web
	@exec python3 web/serve.py $(WEB_BUILD)/site $(WEB_PORT)

# The browser test compares the page's drawing with the terminal program's.
web-test: DEPS = build web
web-test: web build
	@python3 web/test/run_cases.py --node-js $(WEB_BUILD)/tessaly-node.js -j $(JOBS)
	@cd web/test && node browser_test.mjs $(abspath $(WEB_BUILD))/site $(abspath $(BUILD))/bin/tessaly-cli

clean:
	rm -rf build build-asan build-fuzz build-package build-web
