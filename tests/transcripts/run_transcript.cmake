# SPDX-License-Identifier: MIT
# Runs one program on one scripted dialogue and compares its transcript with
# the committed one, byte for byte. A transcript is everything the program
# wrote to standard output, then the line "--- exit status N". Every build
# (x87 or software Float80, x86-64 or aarch64 under the emulator) compares
# against the same committed files, so passing everywhere means every build
# prints the same bytes.
#
#   cmake -DPROGRAM=<program> -DINPUT=<file piped to it, or empty for /dev/null>
#         -DEXPECTED=<committed transcript> -DACTUAL=<where to write this run's>
#         -P run_transcript.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var PROGRAM EXPECTED ACTUAL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_transcript.cmake needs -D${var}=...")
  endif()
endforeach()

get_filename_component(actual_dir ${ACTUAL} DIRECTORY)
file(MAKE_DIRECTORY ${actual_dir})

# A dialogue arrives through a pipe, as from a script; no input at all is
# /dev/null, as from a job without a terminal.
if(INPUT)
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${INPUT}
                  COMMAND ${PROGRAM}
                  OUTPUT_FILE ${ACTUAL}
                  ERROR_VARIABLE errors
                  RESULTS_VARIABLE results
                  TIMEOUT 300)
  list(GET results -1 status)
else()
  execute_process(COMMAND ${PROGRAM}
                  INPUT_FILE /dev/null
                  OUTPUT_FILE ${ACTUAL}
                  ERROR_VARIABLE errors
                  RESULT_VARIABLE status
                  TIMEOUT 300)
endif()
file(APPEND ${ACTUAL} "--- exit status ${status}\n")

if(NOT errors STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} wrote to standard error:\n${errors}")
endif()

if(NOT EXISTS ${EXPECTED})
  message(FATAL_ERROR "no committed transcript ${EXPECTED}; this run's is ${ACTUAL}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${EXPECTED} ${ACTUAL}
                RESULT_VARIABLE differ OUTPUT_QUIET ERROR_QUIET)
if(differ)
  set(shown "")
  find_program(diff_program diff)
  if(diff_program)
    execute_process(COMMAND ${diff_program} -a -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE shown)
  endif()
  message(FATAL_ERROR
    "transcript differs from ${EXPECTED}\n"
    "this run's: ${ACTUAL}\n${shown}"
    "If the change is intended (for instance a run-time error location moved with its "
    "source line), check the new transcript and copy it over the committed one.")
endif()
