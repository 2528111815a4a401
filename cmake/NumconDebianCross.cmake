# SPDX-License-Identifier: MIT
#
# numcon_debian_cross(<processor> <triple> <multiarch> [<qemu>]): the body of
# the cross toolchain files: Debian's cross compiler <triple>-g++, the target's
# libraries from Debian multiarch (/usr/lib/<multiarch>), and, with <qemu>,
# the emulator that runs the tests. A macro, so that the settings land in the
# toolchain file's own scope.
macro(numcon_debian_cross processor triple multiarch)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${processor})

  set(CMAKE_C_COMPILER ${triple}-gcc)
  set(CMAKE_CXX_COMPILER ${triple}-g++)

  # qemu-user resolves the programs' absolute paths (the dynamic loader among
  # them) in the cross toolchain's sysroot first. The loader found there then
  # reads the host's /etc/ld.so.cache, which lists the multiarch libraries of
  # /lib/<multiarch>, and so would pair the sysroot's loader with the
  # multiarch libc: two builds of glibc that are not made to meet (fork() then
  # hangs in the child). The library path keeps libc, libm and libstdc++ with
  # their own loader; GMP, MPFR and libvterm, which only the sysroot lacks,
  # still come from multiarch.
  if(NOT "${ARGV3}" STREQUAL "")
    set(CMAKE_CROSSCOMPILING_EMULATOR
        ${ARGV3};-L;/usr/${triple};-E;LD_LIBRARY_PATH=/usr/${triple}/lib)
  endif()

  # Target libraries live in the multiarch directories of the host's own tree;
  # programs (pkg-config, qemu) are the host's.
  set(CMAKE_FIND_ROOT_PATH /usr/${triple} /)
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  set(CMAKE_LIBRARY_ARCHITECTURE ${multiarch})

  # pkg-config must see the target's .pc files only.
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${multiarch}/pkgconfig:/usr/share/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endmacro()
