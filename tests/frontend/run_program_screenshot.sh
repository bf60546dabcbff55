#!/bin/sh
# Starts the real desktop program under a virtual X server with a drawing given on the
# command line (as "-l FILE -w W", then as a FILE argument), grabs its window and checks the
# picture each time; then a program that opens a dialog of its own and says "bye" must end
# the process, and so must closing the window while a program waits at an input prompt.
# Skipped (77) without xvfb-run.
# Usage: run_program_screenshot.sh TESSALY CHECKER OUT.png
command -v xvfb-run >/dev/null 2>&1 || { echo "xvfb-run is missing: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf 'ht\nrepeat 4 [fd 100 rt 90]\n' >"$dir/square.lg"
unset QT_QPA_PLATFORM
# System libraries of a real desktop session (D-Bus, fontconfig) keep allocations for the
# whole process; leak checking belongs to the tests of our own code.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" XDG_CONFIG_HOME="$dir"
"$1" --help | grep -q -- "--load <FILE>" || { echo "tessaly --help does not describe -l"; exit 1; }
run() {
    timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$@"
}
for form in "-l $dir/square.lg -w 1000" "$dir/square.lg"; do
    # shellcheck disable=SC2086 # the form is split into its arguments on purpose
    TESSALY_SCREENSHOT="$3" run "$1" $form || { echo "the program did not run: $form"; exit 1; }
    QT_QPA_PLATFORM=offscreen "$2" "$3" || { echo "wrong picture from: $form"; exit 1; }
    rm -f "$3"
done
printf 'dialogcreate "main "d [Left open] 20 20 200 100\nbye\n' >"$dir/bye.lg"
run "$1" "$dir/bye.lg" || { echo "bye with a dialog open did not end the program"; exit 1; }
# Closing the window while the program waits at an input prompt ends the process.
printf 'type [Your name?]\nmake "n readlist\nprint :n\n' >"$dir/ask.lg"
TESSALY_SCREENSHOT="$dir/ask.png" run "$1" "$dir/ask.lg" ||
    { echo "closing the window at an input prompt did not end the program"; exit 1; }
