#!/bin/sh
# Starts the real desktop program under a virtual X server with a drawing given by -l,
# grabs its window and checks the picture. Skipped (77) without xvfb-run.
# Usage: run_program_screenshot.sh TESSALY CHECKER OUT.png
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'ht\nrepeat 4 [fd 100 rt 90]\n' >"$dir/square.lg"
unset QT_QPA_PLATFORM
# System libraries of a real desktop session (D-Bus, fontconfig) keep allocations for the
# whole process; leak checking belongs to the tests of our own code.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" XDG_CONFIG_HOME="$dir" TESSALY_SCREENSHOT="$3" \
    timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$1" -l "$dir/square.lg" \
    || { echo "the program did not run"; exit 1; }
QT_QPA_PLATFORM=offscreen "$2" "$3"
