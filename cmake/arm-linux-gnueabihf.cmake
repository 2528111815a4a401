# SPDX-License-Identifier: MIT
# Cross build for 32-bit Arm Linux (armhf, the hard-float ABI) with Debian's
# cross compiler, Float80 in software; the tests run under qemu-user with the
# target's libraries from Debian multiarch (scripts/install-cross-deps.sh armhf
# installs both).
include(${CMAKE_CURRENT_LIST_DIR}/NumconDebianCross.cmake)
numcon_debian_cross(arm arm-linux-gnueabihf arm-linux-gnueabihf qemu-arm)
