# SPDX-License-Identifier: MIT
# Cross build for 64-bit Arm Linux with Debian's cross compiler; the tests run
# under qemu-user with the target's libraries from Debian multiarch
# (scripts/install-cross-deps.sh aarch64 installs both).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# qemu-user resolves the programs' absolute paths (the dynamic loader among
# them) in the cross toolchain's sysroot first. The loader found there then
# reads the host's /etc/ld.so.cache, which lists the multiarch arm64 libraries
# of /lib/aarch64-linux-gnu, and so would pair the sysroot's loader with the
# multiarch libc: two builds of glibc that are not made to meet (fork() then
# hangs in the child). The library path keeps libc, libm and libstdc++ with
# their own loader; GMP, MPFR and libvterm, which only the sysroot lacks, still
# come from multiarch.
set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-aarch64;-L;/usr/aarch64-linux-gnu;-E;LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib)

# Target libraries live in the multiarch directories of the host's own tree;
# programs (pkg-config, qemu) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# pkg-config must see the arm64 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
