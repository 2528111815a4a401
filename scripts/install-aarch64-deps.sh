#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the aarch64 cross build and its qemu test run need, and only
# what is missing: the cross compiler, qemu-user, the GoogleTest sources (the
# installed libgtest is built for the host only) and the arm64 builds of the
# test libraries through Debian multiarch. Before it changes anything it says
# what it installs; it uses sudo only when not run as root.
set -euo pipefail

host_packages=(cmake g++-aarch64-linux-gnu qemu-user googletest pkg-config)
arm64_packages=(libgmp-dev:arm64 libmpfr-dev:arm64 libvterm-dev:arm64)

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for p in "${host_packages[@]}" "${arm64_packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
how="apt-get"
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "aarch64 dependencies missing: ${missing[*]}; install them as root (no sudo here)" >&2
    exit 1
  fi
  sudo=(sudo)
  how="sudo apt-get"
fi
add_arch=false
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  add_arch=true
fi
if $add_arch; then
  echo "enabling the arm64 architecture (dpkg --add-architecture arm64) and installing" \
       "the missing aarch64 dependencies with $how: ${missing[*]}"
else
  echo "installing the missing aarch64 dependencies with $how: ${missing[*]}"
fi
export DEBIAN_FRONTEND=noninteractive
if $add_arch; then
  "${sudo[@]}" dpkg --add-architecture arm64
fi
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
