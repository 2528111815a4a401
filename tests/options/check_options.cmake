# SPDX-License-Identifier: MIT
#
# A program's command line: --help and --version print their text on standard
# output and end with status 0 before anything else happens (standard input is
# /dev/null, so a program that went on to read would fail, and one that set up
# the console would write more); on a pseudo-terminal they print the same text
# and nothing else, no screen clearing and no mode change; into an output that
# cannot take them, they end with status 1. Any other argument is ignored: the
# program then prints its committed transcript.
#
#   cmake -DPROGRAM=<program> -DNAME=<its name> -DVERSION=<project version>
#         -DTRANSCRIPT=<committed transcript> [-DINPUT=<its input>] -DACTUAL=<this run's>
#         -P check_options.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var PROGRAM NAME VERSION TRANSCRIPT ACTUAL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_options.cmake needs -D${var}=...")
  endif()
endforeach()

function(expect_text option text status errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${NAME} ${option}: status ${status}, standard error '${errors}'")
  endif()
  string(ASCII 27 escape)
  string(FIND "${text}" "${escape}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${NAME} ${option} wrote an escape sequence:\n${text}")
  endif()
endfunction()

set(version_text "${NAME} (numcon) ${VERSION}\nCopyright (c) the numcon developers; MIT License.\n")
# Arguments (joined by commas) and what they print: the first of the two
# options decides.
foreach(case "--version=version" "--help=help" "--version,--help=version" "extra,--help=help")
  string(REPLACE "=" ";" case "${case}")
  list(GET case 0 args)
  list(GET case 1 want)
  string(REPLACE "," ";" args "${args}")
  execute_process(COMMAND ${PROGRAM} ${args} INPUT_FILE /dev/null TIMEOUT 60
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  expect_text("${args}" "${out}" "${status}" "${err}")
  if(want STREQUAL "version" AND NOT out STREQUAL version_text)
    message(FATAL_ERROR "${NAME} ${args} printed\n${out}\nnot\n${version_text}")
  endif()
  if(want STREQUAL "help")
    if(NOT out MATCHES "^Usage: ${NAME} \\[--help \\| --version\\]\n" OR
       NOT out MATCHES "${NAME}\\(1\\)")
      message(FATAL_ERROR "${NAME} ${args} printed no usage text:\n${out}")
    endif()
    set(help_text "${out}")
  endif()
endforeach()

# An output that cannot take the text: status 1, for either option (the
# version line fits in the stdio buffer, so only the flush finds out).
foreach(option --version --help)
  execute_process(COMMAND ${PROGRAM} ${option} INPUT_FILE /dev/null OUTPUT_FILE /dev/full
                  TIMEOUT 60 RESULT_VARIABLE status)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${NAME} ${option} >/dev/full: status ${status}, not 1")
  endif()
endforeach()

# On a terminal: script(1) runs the program on a pseudo-terminal of its own.
find_program(script_program script)
if(script_program)
  execute_process(COMMAND ${script_program} -q -e -c "'${PROGRAM}' --help" /dev/null
                  INPUT_FILE /dev/null TIMEOUT 60
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
  string(REPLACE "\r\n" "\n" out "${out}")
  expect_text("--help on a terminal" "${out}" "${status}" "${err}")
  if(NOT out STREQUAL help_text)
    message(FATAL_ERROR "${NAME} --help on a terminal printed\n${out}\nnot\n${help_text}")
  endif()
endif()

# Other arguments change nothing.
get_filename_component(actual ${ACTUAL} DIRECTORY)
file(MAKE_DIRECTORY ${actual})
if(INPUT)
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${INPUT}
                  COMMAND ${PROGRAM} -x --helpx 1
                  OUTPUT_FILE ${ACTUAL} ERROR_VARIABLE err RESULTS_VARIABLE results TIMEOUT 300)
  list(GET results -1 status)
else()
  execute_process(COMMAND ${PROGRAM} -x --helpx 1 INPUT_FILE /dev/null
                  OUTPUT_FILE ${ACTUAL} ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 300)
endif()
file(APPEND ${ACTUAL} "--- exit status ${status}\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${TRANSCRIPT} ${ACTUAL}
                RESULT_VARIABLE differ OUTPUT_QUIET ERROR_QUIET)
if(differ OR NOT err STREQUAL "")
  message(FATAL_ERROR "${NAME} -x --helpx 1 did not print ${TRANSCRIPT} (this run's: "
                      "${ACTUAL}; standard error '${err}')")
endif()
