# SPDX-License-Identifier: MIT
#
# numcon_program(name [OWN_MAIN] [NUMBERS_ONLY] [INTERNAL] SOURCES <files>... [LIBS <targets>...]):
# one of the project's console programs. It links numcon::numcon and the shared entry
# point (cli/), which answers --help and --version from the program's
# program_info and otherwise runs its program_main(); a program that parses its
# own command line (f48conv) defines main() itself, answers the two options
# there and says OWN_MAIN. It lands in bin/ and installs with its man page
# <name>.1 from the same folder when the programs are built and NUMCON_INSTALL
# is on; an INTERNAL one (a measuring program of bench/) is built the same way
# and never installed.
function(numcon_program name)
  cmake_parse_arguments(P "OWN_MAIN;NUMBERS_ONLY;INTERNAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(NOT P_OWN_MAIN)
    target_link_libraries(${name} PRIVATE numcon_cli)
  endif()
  # The library as a user links it, after the program's own libraries that
  # call it: both parts, or the numbers alone for a program without the
  # console (NUMBERS_ONLY).
  if(P_NUMBERS_ONLY)
    target_link_libraries(${name} PRIVATE numcon::numbers)
  else()
    target_link_libraries(${name} PRIVATE numcon::numcon)
  endif()
  # The C++ run-time linked statically: the programs use it only for the
  # exception a bounds check of the standard library would throw, never at
  # start-up, and loading the shared libstdc++ cost a quarter of a whole
  # gridrelax run in the dynamic loader (its relocations).
  # NUMCON_STATIC_RUNTIME=OFF leaves it shared, for a distribution that
  # wants its own libstdc++.
  if(NUMCON_STATIC_RUNTIME AND NOT NUMCON_SANITIZE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(NUMCON_BUILD_PROGRAMS AND NUMCON_INSTALL AND NOT P_INTERNAL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
    set_property(GLOBAL APPEND PROPERTY NUMCON_MAN_PAGES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.1)
    install(FILES ${name}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)
  endif()
endfunction()
