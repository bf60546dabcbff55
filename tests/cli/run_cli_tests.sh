#!/usr/bin/env bash
# Runs the terminal program as a user would: through pipes, with switches and signals.
# Usage: run_cli_tests.sh PATH/TO/tessaly-cli
set -u
cli="$1"
passed=0
failed=0

check() { # name expected actual
    if [ "$2" == "$3" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        printf 'FAIL %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    fi
}

out=$(printf 'print [hello]\nshow [a [b c] d]\n' | "$cli"); rc=$?
check "prints from a pipe" $'hello\n[a [b c] d]' "$out"
check "exit status at end of input" 0 "$rc"

out=$(printf 'print 1\nbye\nprint 2\n' | "$cli"); rc=$?
check "bye ends the session" "1" "$out"
check "exit status after bye" 0 "$rc"

out=$(printf 'print "a\r\nprint "b\r\n' | "$cli")
check "CRLF line ends" $'a\nb' "$out"

out=$(printf 'to sq\nprint "in\nend\nsq\n' | "$cli")
check "to reads its body from standard input" $'sq defined\nin' "$out"

out=$("$cli" --help); rc=$?
check "--help exits 0" 0 "$rc"
case "$out" in usage:*) passed=$((passed + 1)) ;; *) failed=$((failed + 1)); echo "FAIL --help text: $out" ;; esac

# -l loads a file once before standard input; a missing one is reported and the session goes on.
dir=$(mktemp -d)
printf 'to hi\r\nprint [hi from\r\nthe file]\r\nend\r\nmake "startup [print "started]' >"$dir/start.lg"
out=$(printf 'hi\n' | "$cli" -l "$dir/start.lg"); rc=$?
check "-l loads the file, runs startup, then reads input" $'started\nhi from the file' "$out"
check "exit status after -l" 0 "$rc"
out=$(printf 'print "still\n' | "$cli" -l "$dir/none.lg")
check "-l of a missing file" "File not found: $dir/none.lg"$'\nstill' "$out"
rm -rf "$dir"

"$cli" --no-such-switch </dev/null >/dev/null 2>&1; rc=$?
check "unknown switch exits 2" 2 "$rc"

# Ctrl-C while a line runs is a Halt request: the line stops, the session goes on.
fifo=$(mktemp -u)
mkfifo "$fifo"
"$cli" <"$fifo" >"$fifo.out" 2>&1 &
pid=$!
exec 3>"$fifo"
printf 'forever []\n' >&3
sleep 0.5
kill -INT "$pid"
sleep 0.2
printf 'print "after\n' >&3
exec 3>&-
wait "$pid"; rc=$?
check "Ctrl-C halts the running line" $'Stopping...\nafter' "$(cat "$fifo.out")"
check "exit status after a halt" 0 "$rc"
rm -f "$fifo" "$fifo.out"

# "edit" never starts an editor on piped input: the editor would take the rest of the
# script for its own commands.
dir=$(mktemp -d)
out=$(printf 'edit "sq\nprint "after\n' | VISUAL="touch $dir/started" "$cli" 2>&1)
check "edit through a pipe reports and starts nothing" \
    $'File system error: Could not launch the editor\nafter' "$out"
check "edit through a pipe: no editor ran" "" "$(ls "$dir")"

# A file-size limit makes a save fail like a full disk; the session goes on.
printf 'make "old 1\n' >"$dir/ws.lg"
big=$(head -c 40000 /dev/zero | tr '\0' x)
out=$(cd "$dir" && ulimit -f 16 && printf 'make "big "%s\nsave "ws.lg\nprint "alive\n' "$big" | "$cli" 2>&1); rc=$?
check "save past a file-size limit" $'ws.lg\nFile system error: Could not write file\nalive' "$out"
check "exit status after a save past a file-size limit" 0 "$rc"
check "the old file stays" 'make "old 1' "$(cat "$dir/ws.lg")"
check "no half-written file stays" "ws.lg" "$(ls "$dir")"
rm -rf "$dir"

# Two Ctrl-C at an idle prompt on a terminal end the session as Ctrl-D does.
if command -v python3 >/dev/null; then
    dir=$(mktemp -d)
    mkdir "$dir/tmp"
    out=$(python3 "$(dirname "$0")/idle_ctrl_c.py" "$cli" "$dir")
    check "two Ctrl-C at the prompt: exit status and the editor's folder made" $'editor folder made\n0' "$out"
    check "two Ctrl-C at the prompt: open files flushed" "kept" "$(cat "$dir/data.txt" 2>&1)"
    case "$(head -c 4 "$dir/pic.png" 2>/dev/null | tail -c 3)" in
        PNG) passed=$((passed + 1)) ;;
        *) failed=$((failed + 1)); echo "FAIL two Ctrl-C at the prompt: picture saved" ;;
    esac
    check "two Ctrl-C at the prompt: the editor's folder removed" "" "$(ls "$dir/tmp")"
    rm -rf "$dir"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
