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

# Runs LINE in a session, sends Ctrl-C once per further argument (each a pause before
# it), then types print "after; sets `out` to the session's output and `rc` to its status.
interrupted() {
    local line="$1" fifo
    shift
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    "$cli" <"$fifo" >"$fifo.out" 2>&1 &
    local pid=$!
    exec 3>"$fifo"
    printf '%s\n' "$line" >&3
    for pause in "$@"; do
        sleep "$pause"
        kill -INT "$pid"
    done
    sleep 0.2
    printf 'print "after\n' >&3
    exec 3>&-
    wait "$pid"; rc=$?
    out=$(cat "$fifo.out")
    rm -f "$fifo" "$fifo.out"
}

# Ctrl-C while a line runs is a Halt request: the line stops, the session goes on.
interrupted 'forever []' 0.5
check "Ctrl-C halts the running line" $'Stopping...\nafter' "$out"
check "exit status after a halt" 0 "$rc"

# Two Ctrl-C within two seconds are a hard halt: a loop that catches the first one stops.
interrupted 'forever [catch "error [forever []]]' 0.5 0.3
check "a second Ctrl-C is a hard halt" $'Stopping...\nafter' "$out"

# TESSALY_MEMORY_MB: anything but a number of megabytes in range is reported and ignored.
for v in abc -1 0 12x 99999999999999999999 ""; do
    err=$(printf 'print 1\n' | TESSALY_MEMORY_MB="$v" "$cli" 2>&1 >/dev/null)
    out=$(printf 'print 1\n' | TESSALY_MEMORY_MB="$v" "$cli" 2>/dev/null)
    check "TESSALY_MEMORY_MB=$v is refused" \
        "tessaly: TESSALY_MEMORY_MB=$v is not a number of megabytes from 1 to 1048576; using the default/1" \
        "$err/$out"
done
check "TESSALY_MEMORY_MB=64 is taken silently" "1" "$(printf 'print 1\n' | TESSALY_MEMORY_MB=64 "$cli" 2>&1)"

# A standard-input line far too long for the node cap is refused; the next lines run.
out=$( { printf 'make "v 5\nprint count "'; head -c 40000000 /dev/zero | tr '\0' a; \
         printf '\nprint :v\n'; } | TESSALY_MEMORY_MB=16 "$cli" 2>&1)
check "a 40 MB line under a 16 MB cap" $'stack overflow\n5' "$out"

# A canvas the memory cannot hold falls back to the default size (not under the sanitizer,
# which needs its own address space).
if ! ldd "$cli" 2>/dev/null | grep -q libasan; then
    out=$( (ulimit -v 1500000; printf 'fd 10\nprint "drawn\n' | "$cli" -w 32767 -h 32767 2>&1) )
    check "-w 32767 -h 32767 without the memory" $'Error: Not enough Memory\ndrawn' "$out"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
