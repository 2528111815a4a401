# SPDX-License-Identifier: MIT
# Included from tests/: the programs' transcripts on scripted dialogues, each
# compared byte for byte with the committed one (run_transcript.cmake).
# numcon_<program>_path is the program as the tests start it, through the
# emulator in a cross build.
set(numcon_transcript_dir ${CMAKE_CURRENT_LIST_DIR})

# numcon_transcript(name program [input]): without an input file standard
# input is /dev/null.
function(numcon_transcript name program)
  set(input "")
  if(ARGC GREATER 2)
    set(input ${numcon_transcript_dir}/${ARGV2})
  endif()
  add_test(NAME transcript_${name}
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=${numcon_${program}_path} -DINPUT=${input}
                   -DEXPECTED=${numcon_transcript_dir}/${name}.transcript
                   -DACTUAL=${CMAKE_CURRENT_BINARY_DIR}/transcripts/${name}.transcript
                   -P ${numcon_transcript_dir}/run_transcript.cmake)
  set_tests_properties(transcript_${name} PROPERTIES TIMEOUT 300)
endfunction()

numcon_transcript(gridrelax_no_input gridrelax)
numcon_transcript(gridrelax_one_line gridrelax gridrelax_one_line.in)
numcon_transcript(odestep_sample odestep odestep_sample.in)
numcon_transcript(odestep_negative_step odestep odestep_negative_step.in)
numcon_transcript(odestep_thirty_steps odestep odestep_thirty_steps.in)
numcon_transcript(odestep_curve_overflow odestep odestep_curve_overflow.in)
numcon_transcript(odestep_no_steps odestep odestep_no_steps.in)
