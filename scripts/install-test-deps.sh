#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the tests need beyond the build tools, and only what is missing,
# so that a machine which already has everything is left untouched. Before it
# changes anything it says which packages it installs; it uses sudo only when
# not run as root.
set -euo pipefail

packages=(
  cmake g++ clang libclang-rt-dev pkg-config libgtest-dev googletest libbenchmark-dev
  libgmp-dev libmpfr-dev libvterm-dev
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
how="apt-get"
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "test dependencies missing: ${missing[*]}; install them as root (no sudo here)" >&2
    exit 1
  fi
  sudo=(sudo)
  how="sudo apt-get"
fi
echo "installing the missing test dependencies with $how: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
