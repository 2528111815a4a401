# SPDX-License-Identifier: MIT
# Included from tests/: each fuzz target built as a plain program that replays
# its committed corpus once, as part of the ordinary test run.
set(numcon_fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
foreach(target fuzz_parse fuzz_f48_ops fuzz_text fuzz_line_editor fuzz_readers)
  add_executable(${target}_replay ${numcon_fuzz_dir}/${target}.cpp ${numcon_fuzz_dir}/replay_main.cpp)
  target_include_directories(${target}_replay PRIVATE ${PROJECT_SOURCE_DIR}/numcon/src
                                                     ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target}_replay PRIVATE numcon)
  add_test(NAME ${target}_corpus COMMAND ${target}_replay ${numcon_fuzz_dir}/corpus/${target})
  set_tests_properties(${target}_corpus PROPERTIES TIMEOUT 300)
endforeach()

# Float48 as data.
add_executable(fuzz_from_chars_replay ${numcon_fuzz_dir}/fuzz_from_chars.cpp
                                      ${numcon_fuzz_dir}/replay_main.cpp)
target_link_libraries(fuzz_from_chars_replay PRIVATE numcon)
add_executable(fuzz_f48conv_text_replay ${numcon_fuzz_dir}/fuzz_f48conv_text.cpp
                                        ${numcon_fuzz_dir}/replay_main.cpp)
target_link_libraries(fuzz_f48conv_text_replay PRIVATE f48conv_core numcon)
foreach(target fuzz_from_chars fuzz_f48conv_text)
  target_include_directories(${target}_replay PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${target}_corpus COMMAND ${target}_replay ${numcon_fuzz_dir}/corpus/${target})
  set_tests_properties(${target}_corpus PROPERTIES TIMEOUT 300)
endforeach()
