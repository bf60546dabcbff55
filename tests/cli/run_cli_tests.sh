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
out=$(printf 'to sq\nprint [in\nend\nsq\nprint (sum 1\n2)\nshow [a\n' | "$cli")
check "lines go on inside brackets and parentheses; end ends a body's" $'sq defined\nin\n3\nmissing \']\' for the \'[\' at line 7 of standard input' "$out"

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
printf 'to open\nprint (sum 1\nend\nmake "x [a\nto later\nend\n' >"$dir/open.lg"
out=$(printf 'show procedurep "later\nopen\n' | "$cli" -l "$dir/open.lg")
check "-l of a file left inside a bracket" "missing ']' for the '[' at line 4 of $dir/open.lg"$'\nfalse\ntoo many (\'s  in open\n[print (sum 1]' "$out"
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

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
