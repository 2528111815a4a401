# SPDX-License-Identifier: MIT
#
# Formats each man page with groff's warnings on; any warning fails. Each
# page's header names the project's version, as the page reads in the source
# tree and installed alike.
#
#   cmake -DGROFF=<groff> -DPAGES=<page;page...> -DVERSION=<version> -P check_man_pages.cmake
cmake_minimum_required(VERSION 3.25)
foreach(page IN LISTS PAGES)
  file(STRINGS ${page} header REGEX "^\\.TH ")
  if(NOT header MATCHES "\"numcon ${VERSION}\"")
    message(FATAL_ERROR "${page}: the header does not name numcon ${VERSION}: ${header}")
  endif()
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc OR NOT err STREQUAL "")
    message(FATAL_ERROR "${page}: groff says\n${err}")
  endif()
endforeach()
