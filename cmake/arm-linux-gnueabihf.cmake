# SPDX-License-Identifier: MIT
# Cross build for 32-bit Arm Linux (armhf, the hard-float ABI) with Debian's
# cross compiler, Float80 in software; the tests run under qemu-user with the
# target's libraries from Debian multiarch (scripts/install-cross-deps.sh armhf
# installs both).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

# qemu-user resolves the programs' absolute paths (the dynamic loader among
# them) in the cross toolchain's sysroot first. The loader found there then
# reads the host's /etc/ld.so.cache, which lists the multiarch armhf libraries
# of /lib/arm-linux-gnueabihf, and so would pair the sysroot's loader with the
# multiarch libc: two builds of glibc that are not made to meet (fork() then
# hangs in the child). The library path keeps libc, libm and libstdc++ with
# their own loader; GMP, MPFR and libvterm, which only the sysroot lacks, still
# come from multiarch.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-arm;-L;/usr/arm-linux-gnueabihf;-E;LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib)

# Target libraries live in the multiarch directories of the host's own tree;
# programs (pkg-config, qemu) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# pkg-config must see the armhf .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
