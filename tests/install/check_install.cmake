# SPDX-License-Identifier: MIT
# Installs the build tree twice, as a user into a home prefix and as a package
# build does (prefix /usr into a staging DESTDIR), and in each checks the
# installed files against the install manifest, then builds a separate project
# against them twice: with find_package(numcon) (its own library shared) and
# with `pkg-config --cflags --libs numcon`, and runs both.
#
#   cmake -DBUILD_DIR=<numcon build> -DSOURCE_DIR=<tests/install/consumer>
#         -DWORK_DIR=<scratch> -DCXX=<compiler> -DLIBDIR=<CMAKE_INSTALL_LIBDIR>
#         -DVERSION=<project version> -DPKG_CONFIG=<pkg-config>
#         -DNUMCON_HEADERS_DIR=<numcon/include/numcon>
#         -P check_install.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var BUILD_DIR SOURCE_DIR WORK_DIR CXX LIBDIR VERSION PKG_CONFIG NUMCON_HEADERS_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_install.cmake needs -D${var}=...")
  endif()
endforeach()
set(expected_output "82 00 00 00 00 40 3.00 ${VERSION}\n")
file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

# check_layout(<name> <prefix> [DESTDIR <dir>]): install, check, build against it.
function(check_layout name prefix)
  cmake_parse_arguments(L "" "DESTDIR" "" ${ARGN})
  set(root ${L_DESTDIR}${prefix})
  if(L_DESTDIR)
    set(ENV{DESTDIR} ${L_DESTDIR})
  endif()
  run("install into ${name}" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
  unset(ENV{DESTDIR})

  # Every installed file lies under the prefix (the manifest names them as the
  # installed system sees them, without DESTDIR) and is there below DESTDIR,
  # and the files that users and packagers look for are where GNUInstallDirs
  # puts them.
  file(STRINGS ${BUILD_DIR}/install_manifest.txt manifest)
  foreach(f IN LISTS manifest)
    string(FIND "${f}" "${prefix}/" at)
    if(NOT at EQUAL 0 OR NOT EXISTS "${L_DESTDIR}${f}")
      message(FATAL_ERROR "${name}: ${f} is not installed below ${root}")
    endif()
  endforeach()
  foreach(f bin/gridrelax bin/odestep bin/f48conv ${LIBDIR}/libnumcon_numbers.a
            ${LIBDIR}/libnumcon_console.a include/numcon/numcon.hpp
            include/numcon/version.hpp ${LIBDIR}/cmake/numcon/numconConfig.cmake
            ${LIBDIR}/pkgconfig/numcon.pc ${LIBDIR}/pkgconfig/numcon-numbers.pc
            share/man/man1/gridrelax.1 share/man/man1/odestep.1 share/man/man1/f48conv.1
            share/man/man3/numcon.3 share/doc/numcon/LICENSE
            share/doc/numcon/examples/read_sum.cpp)
    if(NOT "${prefix}/${f}" IN_LIST manifest)
      message(FATAL_ERROR "${name}: ${f} not installed (manifest: ${manifest})")
    endif()
  endforeach()
  # The headers' folder is the same for every architecture: each header is
  # the source tree's own, or version.hpp, made from the version alone; the
  # backend's configuration lies below the library folder.
  file(GLOB installed_headers RELATIVE ${root}/include/numcon ${root}/include/numcon/*)
  foreach(h IN LISTS installed_headers)
    if(NOT h STREQUAL "version.hpp")
      execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${root}/include/numcon/${h}
                              ${NUMCON_HEADERS_DIR}/${h} RESULT_VARIABLE differs)
      if(differs)
        message(FATAL_ERROR "${name}: include/numcon/${h} is not the source tree's header")
      endif()
    endif()
  endforeach()
  if(NOT EXISTS ${root}/${LIBDIR}/numcon/include/numcon/f80_config.hpp)
    message(FATAL_ERROR "${name}: ${LIBDIR}/numcon/include/numcon/f80_config.hpp not installed")
  endif()
  file(STRINGS ${root}/${LIBDIR}/pkgconfig/numcon.pc pc_prefix REGEX "^prefix=")
  if(NOT pc_prefix STREQUAL "prefix=${prefix}")
    message(FATAL_ERROR "${name}: numcon.pc says ${pc_prefix}, not prefix=${prefix}")
  endif()

  # find_package(numcon <version>), numcon::numcon into a shared library.
  set(build ${WORK_DIR}/${name}-cmake)
  run("${name}: consumer configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build}
      -DCMAKE_PREFIX_PATH=${root} -DCMAKE_CXX_COMPILER=${CXX} -DNUMCON_VERSION=${VERSION})
  run("${name}: consumer build" ${CMAKE_COMMAND} --build ${build})
  execute_process(COMMAND ${build}/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(rc OR NOT out STREQUAL expected_output)
    message(FATAL_ERROR "${name}: find_package consumer printed '${out}' (status ${rc})")
  endif()

  # pkg-config, as a Makefile would use it; a staged /usr is seen through the
  # sysroot variable, as cross and package builds see theirs.
  set(ENV{PKG_CONFIG_LIBDIR} ${root}/${LIBDIR}/pkgconfig)
  if(L_DESTDIR)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} ${L_DESTDIR})
    # Below the sysroot /usr/include is not the system's: keep its -I.
    set(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS} 1)
    set(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS} 1)
  endif()
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs numcon
                  RESULT_VARIABLE rc OUTPUT_VARIABLE flags ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  unset(ENV{PKG_CONFIG_LIBDIR})
  unset(ENV{PKG_CONFIG_SYSROOT_DIR})
  unset(ENV{PKG_CONFIG_ALLOW_SYSTEM_CFLAGS})
  unset(ENV{PKG_CONFIG_ALLOW_SYSTEM_LIBS})
  if(rc)
    message(FATAL_ERROR "${name}: pkg-config --cflags --libs numcon failed:\n${err}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(program ${WORK_DIR}/${name}-pkg-config)
  run("${name}: pkg-config consumer build" ${CXX} -std=c++20 ${SOURCE_DIR}/main.cpp
      ${SOURCE_DIR}/sum.cpp -o ${program} ${flags})
  execute_process(COMMAND ${program} RESULT_VARIABLE rc OUTPUT_VARIABLE out)
  if(rc OR NOT out STREQUAL expected_output)
    message(FATAL_ERROR "${name}: pkg-config consumer printed '${out}' (status ${rc})")
  endif()
endfunction()

check_layout(home ${WORK_DIR}/home)
check_layout(system /usr DESTDIR ${WORK_DIR}/stage)
