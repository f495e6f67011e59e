#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks, the
# demo, the Debian package (man pages, its checks) and the Windows build and
# its tests under Wine need. Does nothing when
# they are all present; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-serialport-dev qt6-qpa-plugins libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  clang libclang-rt-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core xdotool imagemagick
  help2man locales man-db lintian desktop-file-utils appstream
  ser2net sredird
  python3 universal-ctags
  ninja-build dpkg-dev zip
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 nsis
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
