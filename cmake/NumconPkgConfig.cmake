# SPDX-License-Identifier: MIT
#
# numcon_install_pkgconfig(<template> <module>): installs <module>.pc into
# <libdir>/pkgconfig. The file is written by cmake --install itself, for the
# prefix being installed to: `cmake --install build --prefix ~/.local` gives a
# module that points into ~/.local, and a package build (prefix /usr, DESTDIR
# set) one that says /usr, as the installed system will see it.
function(numcon_install_pkgconfig template module)
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(pc_${kind} "${CMAKE_INSTALL_${kind}}")
      set(dest_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
      set(dest_${kind} "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  # The project's fields now, the paths at install time.
  set(pc_prefix "@pc_prefix@")
  set(pc_libdir "@pc_libdir@")
  set(pc_includedir "@pc_includedir@")
  set(pc_template ${CMAKE_CURRENT_BINARY_DIR}/${module}.pc.in)
  configure_file(${template} ${pc_template} @ONLY)

  set(script ${CMAKE_CURRENT_BINARY_DIR}/${module}_install_pkgconfig.cmake)
  file(CONFIGURE OUTPUT ${script} @ONLY CONTENT [=[
# Written by CMake: @module@.pc for the prefix that cmake --install installs to.
set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
set(pc_libdir [[@pc_LIBDIR@]])
set(pc_includedir [[@pc_INCLUDEDIR@]])
set(pc_file "@dest_LIBDIR@/pkgconfig/@module@.pc")
message(STATUS "Installing: $ENV{DESTDIR}${pc_file}")
configure_file([[@pc_template@]] "$ENV{DESTDIR}${pc_file}" @ONLY)
# The manifest names the files as the installed system sees them.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${pc_file}")
]=])
  install(SCRIPT ${script} COMPONENT development)
endfunction()
