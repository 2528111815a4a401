#!/usr/bin/env bash
# Installs what the aarch64 cross build and its qemu test run need, and only
# what is missing: the cross compiler, qemu-user, the GoogleTest sources (the
# installed libgtest is built for the host only) and the arm64 builds of the
# test libraries through Debian multiarch.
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
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  "${sudo[@]}" dpkg --add-architecture arm64
fi
echo "installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
