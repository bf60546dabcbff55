#!/usr/bin/env bash
# Installs the build into a staging directory (DESTDIR) and runs the installed terminal
# program from there: it must find its procedure library and help pages in the installed
# data directory, not in the build tree. Usage: run_install_test.sh BUILD_DIR
set -u
build="$1"
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failed=0
fail() { failed=1; printf 'FAIL %s\n' "$*"; }

if ! DESTDIR="$dest" cmake --install "$build" --prefix /usr >"$dest/install.log" 2>&1; then
    cat "$dest/install.log"
    fail "cmake --install"
    exit 1
fi
root="$dest/usr"
for f in bin/tessaly-cli share/tessaly/logolib/for share/tessaly/help/00-index.txt \
         share/applications/tessaly.desktop share/icons/hicolor/scalable/apps/tessaly.svg; do
    [ -e "$root/$f" ] || fail "not installed: $f"
done
[ -x "$root/bin/tessaly-cli" ] || fail "tessaly-cli is not executable"
if [ -e "$build/bin/tessaly" ]; then
    [ -x "$root/bin/tessaly" ] || fail "the desktop program is built but not installed"
fi
# Nothing of the tests is installed.
if find "$root" -name '*tests*' | grep -q .; then fail "test programs installed"; fi

entry="$root/share/applications/tessaly.desktop"
grep -qx 'Icon=tessaly' "$entry" || fail "desktop entry names no icon"
exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$root/bin/$exec_name" ] || fail "desktop entry runs '$exec_name', which is not installed"
if [ -e "$build/bin/tessaly" ]; then
    # The desktop program opens Logo files: a file argument and their MIME type with its glob.
    grep -qx 'Exec=tessaly %f' "$entry" || fail "desktop entry passes no file: $(grep ^Exec= "$entry")"
    grep -qx 'MimeType=text/x-logo;' "$entry" || fail "desktop entry names no MIME type"
    mime="$root/share/mime/packages/tessaly.xml"
    grep -q '<mime-type type="text/x-logo">' "$mime" && grep -q '<glob pattern="\*.lg"/>' "$mime" \
        || fail "the MIME type of .lg files is not installed"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate"
fi

# Each manual page names every option its program's --help names.
for prog in tessaly tessaly-cli; do
    [ -x "$root/bin/$prog" ] || continue
    page="$root/share/man/man1/$prog.1.gz"
    [ -e "$page" ] || { fail "not installed: $page"; continue; }
    text=$(gzip -dc "$page" | sed 's/\\-/-/g')
    for opt in $(QT_QPA_PLATFORM=offscreen "$root/bin/$prog" --help 2>&1 |
                 grep -o -- '^  -[-a-z]*\(, --[-a-z]*\)\?' | tr -d ','); do
        printf '%s\n' "$text" | grep -q -- "$opt" || fail "$prog(1) does not name $opt"
    done
done

# The installed program, run from elsewhere: a library procedure and a help page.
out=$(cd "$dest" && printf 'show reverse [a b c]\nhelp "fd\n' | "$root/bin/tessaly-cli" 2>&1)
first_two=$(printf '%s\n' "$out" | head -2)
[ "$first_two" == $'[c b a]\nforward, fd' ] || fail "installed program output:"$'\n'"$out"

# A moved installation still finds its data beside itself.
mv "$dest/usr" "$dest/moved"
out=$(cd "$dest" && printf 'help "rt\n' | "$dest/moved/bin/tessaly-cli" 2>&1 | head -1)
[ "$out" == "right, rt" ] || fail "moved installation: $out"

[ $failed -eq 0 ] && echo "install test passed"
exit $failed
