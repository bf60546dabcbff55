#!/usr/bin/env bash
# Installs the Debian packages Tessaly needs to build, test and run, and nothing else.
# Idempotent: when every package is present it prints nothing and exits at once.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev
  libreadline-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libqt6svg6
  python3 lua5.4
  xvfb xauth
)
# Optional extras for `make fuzz` and the sanitizer build.
if [ "${TESSALY_WITH_CLANG:-0}" = 1 ]; then packages+=(clang-14 libclang-rt-14-dev); fi
# For `make screenshots`: a small window manager that frames the windows under the virtual
# X server.
if [ "${TESSALY_WITH_SCREENSHOTS:-0}" = 1 ]; then packages+=(openbox); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
