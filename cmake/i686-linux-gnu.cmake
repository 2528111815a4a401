# SPDX-License-Identifier: MIT
# Build for 32-bit x86 Linux (i386) with Debian's i686 cross compiler; Float80
# is on the x87 there as on x86-64. An x86-64 kernel runs the programs and the
# tests itself, with the i386 run-time libraries of Debian multiarch
# (scripts/install-cross-deps.sh i386 installs both): no emulator.
include(${CMAKE_CURRENT_LIST_DIR}/NumconDebianCross.cmake)
numcon_debian_cross(i686 i686-linux-gnu i386-linux-gnu)
