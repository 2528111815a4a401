# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm Linux with Debian's cross compiler; the tests run
# under qemu-user with the target's libraries from Debian multiarch
# (scripts/install-cross-deps.sh aarch64 installs both).
include(${CMAKE_CURRENT_LIST_DIR}/NumconDebianCross.cmake)
numcon_debian_cross(aarch64 aarch64-linux-gnu aarch64-linux-gnu qemu-aarch64)
