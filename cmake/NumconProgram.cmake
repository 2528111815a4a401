# SPDX-License-Identifier: MIT
#
# numcon_program(name [OWN_MAIN] [INTERNAL] SOURCES <files>... [LIBS <targets>...]):
# one of the project's console programs. It links numcon and the shared entry
# point (cli/), which answers --help and --version from the program's
# program_info and otherwise runs its program_main(); a program that parses its
# own command line (f48conv) defines main() itself, answers the two options
# there and says OWN_MAIN. It lands in bin/ and installs with its man page
# <name>.1 from the same folder when the programs are built and NUMCON_INSTALL
# is on; an INTERNAL one (a measuring program of bench/) is built the same way
# and never installed.
function(numcon_program name)
  cmake_parse_arguments(P "OWN_MAIN;INTERNAL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
  if(NOT P_OWN_MAIN)
    target_link_libraries(${name} PRIVATE numcon_cli)
  endif()
  # The library itself, after the program's own libraries that call it.
  # Link-time optimisation and the static C++ run-time (NUMCON_STATIC_RUNTIME,
  # off for a distribution that wants its shared libstdc++): why, in
  # numcon/CMakeLists.txt. The program's own libraries carry the
  # intermediate code too.
  if(NOT NUMCON_PROGRAM_LTO)
    target_link_libraries(${name} PRIVATE numcon)
  else()
    target_link_libraries(${name} PRIVATE numcon_lto)
    foreach(lib IN LISTS P_LIBS)
      target_compile_options(${lib} PRIVATE -flto=auto -ffat-lto-objects)
    endforeach()
    target_compile_options(${name} PRIVATE -flto=auto)
    target_link_options(${name} PRIVATE -flto=auto)
  endif()
  if(NUMCON_STATIC_RUNTIME AND NOT NUMCON_SANITIZE)
    target_link_options(${name} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(NUMCON_BUILD_PROGRAMS AND NUMCON_INSTALL AND NOT P_INTERNAL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
    # The page's header carries the project version.
    configure_file(${name}.1 ${CMAKE_CURRENT_BINARY_DIR}/${name}.1 @ONLY)
    set_property(GLOBAL APPEND PROPERTY NUMCON_MAN_PAGES ${CMAKE_CURRENT_BINARY_DIR}/${name}.1)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  endif()
endfunction()
