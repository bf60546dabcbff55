#!/usr/bin/env bash
# Installs the Debian packages Tessaly needs, and nothing else, for the groups named on the
# command line (default: build):
#   build    compile and run the programs (make build, make run)
#   test     the test suite (make test): GoogleTest, Python 3, a virtual X server,
#            clang-format (the format check)
#   bench    the benchmarks (make bench): Python 3 and Lua 5.4
#   package  the Debian package (make package); Python 3 draws the help pages' pictures
#   package-check  its checks (make package-check): lintian, appstreamcli
#   clang    the fuzz targets and the clang build (make fuzz)
#   web      the web build and its checks (make web, make web-test): Emscripten, Node and
#            npm (unless a node and an npm are already there), Chromium, and the browser
#            test's npm modules (web/test/node_modules, as its package-lock.json pins them)
# Idempotent: when every package is present it prints nothing and exits at once.
set -euo pipefail

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build)
# Older callers asked for clang through the environment.
[ "${TESSALY_WITH_CLANG:-0}" = 1 ] && groups+=(clang)

packages=()
npm_dirs=() # folders whose package-lock.json npm installs
for g in "${groups[@]}"; do
  case "$g" in
    build)   packages+=(cmake ninja-build g++ pkg-config libreadline-dev
                        qt6-base-dev qt6-base-dev-tools libgl-dev libqt6svg6) ;;
    test)    packages+=(libgtest-dev python3 xvfb xauth clang-format-14) ;;
    bench)   packages+=(python3 lua5.4) ;;
    package) packages+=(dpkg-dev file python3) ;;
    package-check) packages+=(lintian appstream desktop-file-utils man-db) ;;
    clang)   packages+=(clang-14 libclang-rt-14-dev) ;;
    screenshots) packages+=(openbox) ;;
    web)     packages+=(cmake ninja-build python3 emscripten node-acorn chromium)
             # A Node from elsewhere (with its own npm) is used as it is.
             command -v node >/dev/null || packages+=(nodejs)
             command -v npm >/dev/null || packages+=(npm)
             npm_dirs+=(web/test) ;;
    *) echo "install-deps.sh: unknown group '$g' (build, test, bench, package, package-check, clang, screenshots, web)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # One name once, in the order given.
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')

  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm modules: installed again only when the lock file is newer than what npm last installed.
top="$(cd "$(dirname "$0")/.." && pwd)"
for d in ${npm_dirs[@]+"${npm_dirs[@]}"}; do
  dir="$top/$d"
  [ "$dir/node_modules/.package-lock.json" -nt "$dir/package-lock.json" ] && continue
  echo "Installing the npm modules of $d"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
done
