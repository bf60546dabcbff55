#!/bin/sh
# The layers of the source tree hold in its includes. The interpreter knows nothing of Qt:
# no file of core, reader, eval, prims, host or the turtle layer includes a Qt header. And
# each folder has a rank, core < reader < eval < prims < graphics < the programs, with the
# Host interface (host/host, host/replace_file) resting on the core alone and the host
# primitives (host/hostprims) ranked with prims: no file includes a header of a higher
# rank, but for the exceptions below, each a file and the headers it may include.
# Usage: layering_test.sh SOURCE_DIR
cd "$1/src" || exit 2
passed=0
failed=0

hits=$(grep -ln '#include <Q' core/* reader/* eval/* prims/* host/* \
    graphics/graphics.* graphics/ibmterm.* graphics/surface_ops.h 2>/dev/null)
if [ -n "$hits" ]; then
    echo "FAIL: Qt headers included by the interpreter: $hits"
    failed=$((failed + 1))
else
    passed=$((passed + 1))
fi

# The upward includes allowed: a file, then the headers it may include ("*": any).
# core/init is the wiring: start-up and the top level reach every layer.
# core/primtab is wiring too: the one table that binds each layer's handlers to their
# names, filled by init; its header rests on the core, so no lower file sees a handler.
# core/plist holds the property-list primitives, which the layout places in the core:
# "pprop" traces through the printer, naming the procedure and line being run, and
# compares names as "caseignoredp" says.
# The evaluator prints traces and error reports with the printer of prims, compares with
# its comparison, and knows a few arithmetic and variable handlers by address for its
# shortcuts; the compiler of the compiled bodies (eval/vm_compile) knows the list,
# arithmetic and variable handlers the dispatch loop does in place, and the dispatch loop
# (eval/vm) hands two integers to the arithmetic's shortcut.
exceptions='
core/init.cpp *
core/primtab.cpp *
core/plist.cpp eval/eval.h prims/math.h prims/print.h
eval/eval.cpp prims/math.h prims/print.h prims/wrksp.h
eval/coms.cpp prims/math.h prims/print.h
eval/error.cpp prims/math.h prims/print.h
eval/vm.cpp prims/math.h
eval/vm_compile.cpp prims/lists.h prims/math.h prims/wrksp.h
'

rank_of() {
    case "$1" in
    core/*) echo 0 ;;
    host/host.* | host/replace_file.*) echo 1 ;;
    reader/*) echo 2 ;;
    eval/*) echo 3 ;;
    prims/* | host/*) echo 4 ;;
    graphics/*) echo 5 ;;
    *) echo 6 ;;
    esac
}

allowed() { # FILE HEADER: is the include an exception?
    echo "$exceptions" | awk -v f="$1" -v h="$2" '
        $1 == f { for (i = 2; i <= NF; i++) if ($i == "*" || $i == h) found = 1 }
        END { exit !found }'
}

bad=""
for file in core/* reader/* eval/* prims/* host/* graphics/*; do
    [ -f "$file" ] || continue
    from=$(rank_of "$file")
    for header in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
        case "$header" in */*) ;; *) continue ;; esac
        [ "$(rank_of "$header")" -gt "$from" ] || continue
        allowed "$file" "$header" || bad="$bad
  $file includes $header"
    done
done
if [ -n "$bad" ]; then
    echo "FAIL: includes of a higher layer:$bad"
    failed=$((failed + 1))
else
    passed=$((passed + 1))
fi

# Every exception is still taken, so the list says exactly what the includes do.
stale=$(set -f; echo "$exceptions" | while read -r file headers; do
    [ -n "$file" ] || continue
    [ -f "$file" ] || { echo "  $file (no such file)"; continue; }
    for header in $headers; do
        [ "$header" = "*" ] && continue
        grep -q "^#include \"$header\"" "$file" || echo "  $file no longer includes $header"
    done
done)
if [ -n "$stale" ]; then
    echo "FAIL: exceptions no longer needed:"
    echo "$stale"
    failed=$((failed + 1))
else
    passed=$((passed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
