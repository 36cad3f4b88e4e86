#!/usr/bin/env bash
# Installs every Debian package that building, running and testing velk30 needs.
# Used by the README's commands and by CI; keep this the only install list.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  libgtest-dev libgmock-dev googletest
  zlib1g-dev libbz2-dev
  # the engine underneath pgp; python3 puts the key boxes of large test rings together
  gnupg gpg-agent pinentry-curses python3
  # console window, virtual display and its window manager
  xterm xvfb xauth x11-utils x11vnc xdotool openbox
  # checks of the installed desktop entry, metadata and manual pages
  desktop-file-utils appstream man-db
  fonts-dejavu-core
  # accessibility bus for the AT-SPI test
  dbus dbus-x11 at-spi2-core python3-pyatspi
  # comparison programs for the benchmarks
  gpa
  # a mail program that drives pgp as PGP 2.6 (its pgp2.rc and mutt_pgpring), and the
  # terminal multiplexer its test runs it in
  mutt tmux
)

# Only what is missing is installed: on a machine that has it all, nothing
# is fetched and the caller goes on at once.
missing=()
for package in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#packages[@]} packages are installed"
  exit 0
fi
echo "install-deps: installing ${missing[*]}"

if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi

export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update </dev/null
$sudo apt-get install -y --no-install-recommends "${missing[@]}" </dev/null
