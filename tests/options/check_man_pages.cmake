# SPDX-License-Identifier: MIT
#
# Formats each man page with groff's warnings on; any warning fails.
#
#   cmake -DGROFF=<groff> -DPAGES=<page;page...> -P check_man_pages.cmake
cmake_minimum_required(VERSION 3.25)
foreach(page IN LISTS PAGES)
  execute_process(COMMAND ${GROFF} -man -Tutf8 -ww -z ${page}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc OR NOT err STREQUAL "")
    message(FATAL_ERROR "${page}: groff says\n${err}")
  endif()
endforeach()
