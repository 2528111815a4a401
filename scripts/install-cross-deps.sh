#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what a cross build and its test run need, and only what is missing:
# the cross compiler, qemu-user, the GoogleTest sources (the installed libgtest
# is built for the host only) and the target's builds of the test libraries
# through Debian multiarch. Before it changes anything it says what it
# installs; it uses sudo only when not run as root.
#
#   scripts/install-cross-deps.sh TARGET...   TARGET: aarch64, armhf or i386
#
# i386 programs run on the x86-64 kernel itself, so that target also takes the
# i386 C and C++ run-time libraries, with their loader /lib/ld-linux.so.2.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: scripts/install-cross-deps.sh TARGET... (targets: aarch64 armhf i386)" >&2
  exit 2
fi
host_packages=(cmake qemu-user googletest pkg-config)
target_packages=()
architectures=()
for target in "$@"; do
  case "$target" in
    aarch64) arch=arm64; compiler=g++-aarch64-linux-gnu ;;
    armhf) arch=armhf; compiler=g++-arm-linux-gnueabihf ;;
    i386) arch=i386; compiler=g++-i686-linux-gnu; target_packages+=(libstdc++6:i386) ;;
    *) echo "install-cross-deps.sh: no target '$target' (targets: aarch64 armhf i386)" >&2; exit 2 ;;
  esac
  host_packages+=("$compiler")
  architectures+=("$arch")
  target_packages+=("libgmp-dev:$arch" "libmpfr-dev:$arch" "libvterm-dev:$arch")
done

. "$(dirname "$0")/apt-missing.sh"
apt_missing "${host_packages[@]}" "${target_packages[@]}"
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
apt_as_root "cross build dependencies"
new_architectures=()
for arch in "${architectures[@]}"; do
  if [ "$arch" != "$(dpkg --print-architecture)" ] &&
     ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    new_architectures+=("$arch")
  fi
done
for arch in "${new_architectures[@]}"; do
  echo "enabling the $arch architecture (dpkg --add-architecture $arch)"
done
echo "installing the missing cross build dependencies with $how: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
for arch in "${new_architectures[@]}"; do
  "${sudo[@]}" dpkg --add-architecture "$arch"
done
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
