# SPDX-License-Identifier: MIT
# Every public header compiles alone under C++20, and under an older standard
# says in one line that it needs C++20 (version.hpp needs nothing newer than
# C++17 and compiles there too).
#
#   cmake -DCXX=<compiler> "-DINCLUDES=<dir;dir>" -DHEADERS_DIR=<numcon/include/numcon>
#         -DWORK_DIR=<dir> -P check_headers.cmake
foreach(var CXX INCLUDES HEADERS_DIR WORK_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_headers.cmake: ${var} is not set")
  endif()
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})
set(flags "")
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
file(GLOB headers RELATIVE ${HEADERS_DIR} ${HEADERS_DIR}/*.hpp)
list(APPEND headers version.hpp f80_config.hpp)
list(REMOVE_DUPLICATES headers)
foreach(header IN LISTS headers)
  set(source ${WORK_DIR}/${header}.cpp)
  file(WRITE ${source} "#include <numcon/${header}>\n")
  execute_process(COMMAND ${CXX} -std=c++20 -Wall -Wextra -Werror -fsyntax-only ${flags} ${source}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc)
    message(FATAL_ERROR "<numcon/${header}> does not compile alone under C++20:\n${err}")
  endif()
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${flags} ${source}
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(header STREQUAL "version.hpp" OR header STREQUAL "f80_config.hpp")
    if(rc)
      message(FATAL_ERROR "<numcon/${header}> does not compile under C++17:\n${err}")
    endif()
  elseif(NOT rc OR NOT err MATCHES "numcon needs C\\+\\+20: compile with -std=c\\+\\+20 or later")
    message(FATAL_ERROR "<numcon/${header}> under C++17 does not say that it needs C++20:\n${err}")
  endif()
endforeach()
