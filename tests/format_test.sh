#!/bin/sh
# The C++ sources follow the tree's one .clang-format: every file of src, tests, bench, fuzz
# and web is already in the form clang-format gives it. Prints the files that are not.
# Usage: format_test.sh SOURCE_DIR
cd "$1" || exit 2
format=$(command -v clang-format-14 || command -v clang-format) || {
    echo "FAIL: clang-format is not installed (scripts/install-deps.sh test installs it)"
    exit 1
}
files=$(find src tests bench fuzz web -name node_modules -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort)
bad=""
for f in $files; do
    "$format" --dry-run --Werror "$f" >/dev/null 2>&1 || bad="$bad
  $f"
done
if [ -n "$bad" ]; then
    echo "FAIL: not in the tree's format (run: $format -i FILE):$bad"
    exit 1
fi
echo "$(echo "$files" | wc -l) C++ files in the tree's format"
