# SPDX-License-Identifier: MIT
# run(<what> <command...>): runs a step of a packaging check, and stops the
# check with the step's output when it fails.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
endfunction()
