# SPDX-License-Identifier: MIT
# The numbers without the console: a program that links numcon::numbers alone
# defines no symbol of the console or its terminal and references none of the
# terminal's system calls; it runs, and a fault ends it through the default
# handler with the error line on standard output and the error's status.
#
#   cmake -DPROGRAM=<numbers_only> -DNM=<nm> -P check_numbers_only.cmake
foreach(var PROGRAM NM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_numbers_only.cmake: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND ${NM} -C ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE symbols
                ERROR_VARIABLE err)
if(rc)
  message(FATAL_ERROR "nm ${PROGRAM} failed: ${err}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  # Defined console code: the console's own functions and state, its
  # renderers, the screen model and the terminal owner.
  if(line MATCHES " [TtDdBbRrWw] " AND
     line MATCHES "numcon::(con_|io_check|io_result|run_error|prog_halt|detail::(con_|term_|screen_|render|keys_))")
    list(APPEND found "${line}")
  endif()
  # The terminal's system calls, referenced or defined.
  if(line MATCHES "[ _](tcsetattr|tcgetattr|sigaction|ppoll|ioctl)(@|$)")
    list(APPEND found "${line}")
  endif()
endforeach()
if(found)
  list(JOIN found "\n  " shown)
  message(FATAL_ERROR "${PROGRAM} links console or terminal code:\n  ${shown}")
endif()

execute_process(COMMAND ${PROGRAM} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "3.25 3.25\n")
  message(FATAL_ERROR "numbers_only printed '${out}' '${err}' (status ${rc})")
endif()
execute_process(COMMAND ${PROGRAM} fault RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 200 OR NOT out MATCHES
   "^3\\.25 3\\.25\nbefore the fault\nRuntime error 200 at [0-9A-F][0-9A-F][0-9A-F][0-9A-F]:0015\\.\n$")
  message(FATAL_ERROR "numbers_only fault printed '${out}' '${err}' (status ${rc})")
endif()
