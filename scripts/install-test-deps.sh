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

. "$(dirname "$0")/apt-missing.sh"
apt_missing "${packages[@]}"
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
apt_as_root "test dependencies"
echo "installing the missing test dependencies with $how: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
