#!/usr/bin/env bash
# Installs what the tests need beyond the build tools, and only what is missing,
# so that a machine which already has everything is left untouched.
set -euo pipefail

packages=(
  cmake g++ clang libclang-rt-dev pkg-config libgtest-dev googletest libbenchmark-dev
  libgmp-dev libmpfr-dev libvterm-dev
  g++-aarch64-linux-gnu qemu-user
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
