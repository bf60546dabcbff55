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
out=$(printf '\xef\xbb\xbfprint "a\nprint "b\n' | "$cli" 2>&1)
check "a byte-order mark before the first line" $'a\nb' "$out"

out=$(printf 'to sq\nprint "in\nend\nsq\n' | "$cli")
check "to reads its body from standard input" $'sq defined\nin' "$out"
out=$(printf 'to sq\nprint [in\nend\nsq\nprint (sum 1\n2)\nshow [a\n' | "$cli" 2>&1)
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
out=$(printf 'print "still\n' | "$cli" -l "$dir/none.lg" 2>&1); rc=$?
check "-l of a missing file" "File not found: $dir/none.lg"$'\nstill' "$out"
check "exit status after a missing -l file" 1 "$rc"
printf 'to second\nprint [from the second]\nend\n' >"$dir/second.lg"
out=$(printf 'hi\nsecond\n' | "$cli" -l "$dir/start.lg" -l "$dir/second.lg"); rc=$?
check "-l given twice loads both files in order" $'started\nhi from the file\nfrom the second' "$out"
printf 'print "loaded\nprint :nothing\n' >"$dir/bad.lg"
out=$(printf 'print "still\n' | "$cli" -l "$dir/bad.lg" 2>/dev/null); rc=$?
check "exit status after a failing -l file" "1 loaded still" "$rc $(echo $out)"

# Error reports go to standard error, the whole report; console output stays on standard
# output, and a merged stream keeps the order.
out=$(printf 'print "a\nprint nosuch\nto f\nfd :zz\nend\nf\nprint "b\n' | "$cli" 2>"$dir/err"); rc=$?
check "console output on stdout" $'a\nf defined\nb' "$out"
check "error reports on stderr" $'I don\'t know how  to nosuch\nzz has no value  in f\n[fd :zz]' "$(cat "$dir/err")"
out=$(printf 'print "a\nprint nosuch\nprint "b\nprint nosuch2\nprint "c\n' | "$cli" 2>&1)
check "merged streams keep the order" $'a\nI don\'t know how  to nosuch\nb\nI don\'t know how  to nosuch2\nc' "$out"
printf 'dribble "%s\nprint "a\nprint nosuch\nnodribble\n' "$dir/dribble.txt" | "$cli" >/dev/null 2>&1
check "the transcript has both" $'print "a\na\nprint nosuch\nI don\'t know how  to nosuch\nnodribble' "$(cat "$dir/dribble.txt")"

# Exit status: 1 once any error reached the top level; caught errors and warnings do not count.
while IFS='|' read -r want input; do
    printf '%b' "$input" | "$cli" >/dev/null 2>&1; rc=$?
    check "exit status of: $input" "$want" "$rc"
done <<'EOF_CASES'
0|print 1\n
1|print nosuch\nprint 1\n
1|print 1 / 0\nbye\n
1|output 3\n
1|throw "foo\n
0|throw "toplevel\n
0|catch "error [print nosuch]\n
0|if "true [print 1] [print 2]\n
1|make "erract [0] print :a + :b\n
EOF_CASES
out=$(printf 'if "true [print 1] [print 2]\n' | "$cli" 2>&1 >/dev/null)
check "a warning goes to stderr" "Assuming you mean IFELSE, not IF" "$out"

out=$("$cli" --version); rc=$?
check "--version" "0 tessaly-cli" "$rc ${out% *}"
case "${out##* }" in [0-9]*.[0-9]*) passed=$((passed + 1)) ;; *) failed=$((failed + 1)); echo "FAIL --version number: $out" ;; esac

# Usage errors name the option and what was wrong, on stderr, with status 2.
while IFS='|' read -r args want; do
    # shellcheck disable=SC2086
    out=$("$cli" $args </dev/null 2>"$dir/err"); rc=$?
    check "usage error: $args" "2||$want" "$rc|$out|$(head -1 "$dir/err")"
done <<'EOF_CASES'
-w 0|tessaly-cli: option '-w': '0' is not a size in pixels from 1 to 32767
-h abc|tessaly-cli: option '-h': 'abc' is not a size in pixels from 1 to 32767
-w 99999999999999999999|tessaly-cli: option '-w': '99999999999999999999' is not a size in pixels from 1 to 32767
--no-such-switch|tessaly-cli: unknown option '--no-such-switch'
-l|tessaly-cli: option '-l' needs a value
--save-png=|tessaly-cli: option '--save-png' needs a file name
stray.lg|tessaly-cli: unexpected argument 'stray.lg'
-w200|tessaly-cli: unknown option '-w200'
--help=all|tessaly-cli: unknown option '--help'
EOF_CASES

# Console output that cannot be written is a failure, reported on stderr.
printf 'print 1\n' | "$cli" >/dev/full 2>"$dir/err"; rc=$?
check "output to /dev/full" "1 tessaly-cli: cannot write to standard output: No space left on device" "$rc $(cat "$dir/err")"
printf 'forever [print 1]\n' | timeout 60 "$cli" >/dev/full 2>/dev/null; rc=$?
check "endless output to /dev/full ends the program" 1 "$rc"
printf 'print 1\n' | "$cli" >&- 2>"$dir/err"; rc=$?
check "output to a closed stdout" "1 tessaly-cli: cannot write to standard output: Bad file descriptor" "$rc $(cat "$dir/err")"
printf 'openwrite "%s\nsetwrite "%s\nprint "infile\nsetwrite []\nclose "%s\n' "$dir/w.txt" "$dir/w.txt" "$dir/w.txt" | "$cli" >&- 2>/dev/null
check "openwrite with stdout closed does not get descriptor 1" "infile" "$(cat "$dir/w.txt")"
printf 'print 1\n' | "$cli" >&- 2>&-; rc=$?
check "stdout and stderr closed" 1 "$rc"
out=$("$cli" <&-); rc=$?
check "stdin closed" "0|" "$rc|$out"
# With SIGPIPE ignored, a closed pipe ends the program at once.
out=$( (trap '' PIPE; printf 'forever [print 1]\n' | timeout 60 "$cli" 2>"$dir/err" | head -1; echo "${PIPESTATUS[1]}") | tr '\n' ' ')
check "EPIPE ends the program" "1 1 tessaly-cli: cannot write to standard output: Broken pipe" "$out$(cat "$dir/err")"
printf 'to open\nprint (sum 1\nend\nmake "x [a\nto later\nend\n' >"$dir/open.lg"
out=$(printf 'show procedurep "later\nopen\n' | "$cli" -l "$dir/open.lg" 2>&1)
check "-l of a file left inside a bracket" "missing ']' for the '[' at line 4 of $dir/open.lg"$'\nfalse\ntoo many (\'s  in open\n[print (sum 1]' "$out"
rm -rf "$dir"

# Signals: the program reads from a fifo kept open on descriptor 3; `line TEXT` sends a
# line, `interrupt` a Ctrl-C after the program has had time to act on what came before.
fifo=$(mktemp -u)
mkfifo "$fifo"
start_session() { "$cli" <"$fifo" >"$fifo.out" 2>&1 & pid=$!; exec 3>"$fifo"; }
line() { printf '%s\n' "$1" >&3; }
interrupt() { sleep 0.5; kill -INT "$pid"; }
end_session() { # waits at most 5 s for the program to end by itself
    exec 3>&-
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
    wait "$pid"; rc=$?
}

# Ctrl-C while a line runs is a Halt request: the line stops, the session goes on.
start_session
line 'forever []'
interrupt
line 'print "after'
end_session
check "Ctrl-C halts the running line" $'Stopping...\nafter' "$(cat "$fifo.out")"
check "exit status after a halt" 1 "$rc"

# Two Ctrl-C at an idle prompt end the session as the end of input would.
start_session
line 'print "before'
interrupt
interrupt
sleep 1
kill -0 "$pid" 2>/dev/null && running=yes || running=no
end_session
check "two idle Ctrl-C end the session" "no 0 before" "$running $rc $(cat "$fifo.out")"

# Two Ctrl-C within two seconds are a hard halt: a loop that catches the first one stops.
start_session
line 'forever [catch "error [forever []]]'
interrupt
sleep 0.3; kill -INT "$pid"
line 'print "after'
end_session
check "a second Ctrl-C is a hard halt" $'Stopping...\nafter' "$(cat "$fifo.out")"
rm -f "$fifo" "$fifo.out"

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
    # A line longer than the memory the process may take is refused, not taken for the
    # end of the input.
    out=$( (ulimit -v 1000000; { printf 'make "v 5\nprint count "'; head -c 600000000 /dev/zero |
           tr '\0' a; printf '\nprint :v\n'; } | "$cli" 2>&1; echo "status $?") )
    check "a 600 MB line within 1 GB of address space" $'stack overflow\n5\nstatus 1' "$out"
fi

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
check "exit status after a save past a file-size limit" 1 "$rc"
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
