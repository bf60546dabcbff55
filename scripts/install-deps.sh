#!/usr/bin/env bash
# Installs the Debian packages Tessaly needs, and nothing else, for the groups named on the
# command line (default: build):
#   build    compile and run the programs (make build, make run)
#   test     the test suite (make test): GoogleTest, Python 3, a virtual X server
#   bench    the benchmarks (make bench): Python 3 and Lua 5.4
#   package  the Debian package (make package)
#   package-check  its checks (make package-check): lintian, appstreamcli
#   clang    the fuzz targets and the clang build (make fuzz)
# Idempotent: when every package is present it prints nothing and exits at once.
set -euo pipefail

groups=("$@")
[ ${#groups[@]} -eq 0 ] && groups=(build)
# Older callers asked for clang through the environment.
[ "${TESSALY_WITH_CLANG:-0}" = 1 ] && groups+=(clang)

packages=()
for g in "${groups[@]}"; do
  case "$g" in
    build)   packages+=(cmake ninja-build g++ pkg-config libreadline-dev
                        qt6-base-dev qt6-base-dev-tools libgl-dev libqt6svg6) ;;
    test)    packages+=(libgtest-dev python3 xvfb xauth) ;;
    bench)   packages+=(python3 lua5.4) ;;
    package) packages+=(dpkg-dev file) ;;
    package-check) packages+=(lintian appstream desktop-file-utils man-db) ;;
    clang)   packages+=(clang-14 libclang-rt-14-dev) ;;
    screenshots) packages+=(openbox) ;;
    *) echo "install-deps.sh: unknown group '$g' (build, test, bench, package, package-check, clang, screenshots)" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
# One name once, in the order given.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
