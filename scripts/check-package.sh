#!/usr/bin/env bash
# Checks a Debian package of Tessaly: lintian finds no error and no warning (its pedantic
# notes are listed), the AppStream metainfo and the desktop entry validate, the manual
# pages format without a warning, and the packaged terminal program runs and finds its data
# in the prefix it was built for. Usage: check-package.sh tessaly_VERSION_ARCH.deb
set -uo pipefail
deb="$1"
failed=0
fail() { failed=1; printf 'FAIL %s\n' "$*"; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root" || { echo "FAIL dpkg-deb -x $deb"; exit 1; }

echo "== lintian $(basename "$deb")"
lintian --fail-on error,warning --display-info --pedantic "$deb" || fail "lintian"

echo "== appstreamcli validate"
appstreamcli validate --no-net --pedantic --explain "$root"/usr/share/metainfo/*.metainfo.xml ||
    fail "appstreamcli validate"
desktop-file-validate "$root"/usr/share/applications/tessaly.desktop || fail "desktop-file-validate"

for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# The packaged program: its version, its data found in /usr/share/tessaly as compiled in.
cli="$root/usr/bin/tessaly-cli"
"$cli" --version | grep -qx 'tessaly-cli [0-9.]*' || fail "tessaly-cli --version"
texts=$(strings "$root"/usr/bin/*)
grep -qx '/usr/share/tessaly/' <<<"$texts" || fail "the data folder /usr/share/tessaly is not compiled in"
if grep -q '/usr/local' <<<"$texts"; then fail "a program refers to /usr/local"; fi
out=$(cd "$root" && printf 'help "fd\n' | "$cli" 2>&1 | head -1)
[ "$out" == "forward, fd" ] || fail "the packaged program does not find its help pages: $out"
for page in tessaly tessaly-cli; do
    [ -e "$root/usr/share/man/man1/$page.1.gz" ] || fail "no manual page $page(1)"
    [ -e "$root/usr/share/bash-completion/completions/$page" ] || fail "no bash completion for $page"
done
[ -e "$root/usr/share/mime/packages/tessaly.xml" ] || fail "no MIME type for .lg files"
grep -q '^License: GPL-3+' "$root/usr/share/doc/tessaly/copyright" || fail "copyright names no licence"

[ $failed -eq 0 ] && echo "package check passed"
exit $failed
