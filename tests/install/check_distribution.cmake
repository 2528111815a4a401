# SPDX-License-Identifier: MIT
# A distribution's package build: its compiler flags (as dpkg-buildflags gives
# them), build type None, prefix /usr, the tests off by BUILD_TESTING and the
# shared C++ run-time, and no say on warnings as errors. The configure uses
# every variable it is given, leaves the tests out and keeps warnings as
# warnings; the library, the programs and the examples build without one
# warning; the programs link the shared run-time; and the installation below
# a staging DESTDIR holds the three programs.
#
#   cmake -DNUMCON_SOURCE_DIR=<source root> -DWORK_DIR=<scratch> -DCXX=<compiler>
#         -P check_distribution.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var NUMCON_SOURCE_DIR WORK_DIR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_distribution.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/build)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

set(ENV{CXXFLAGS} "-O2 -g -fstack-protector-strong -D_FORTIFY_SOURCE=2")
# The benchmarks are the maintainers' measuring tools; a package leaves them out.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${NUMCON_SOURCE_DIR} -B ${build} -G "Unix Makefiles"
                        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=None
                        -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF
                        -DNUMCON_STATIC_RUNTIME=OFF -DNUMCON_BUILD_BENCH=OFF
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc OR out MATCHES "Manually-specified variables were not used")
  message(FATAL_ERROR "the distribution configure failed or ignored a variable (${rc}):\n${out}")
endif()
file(STRINGS ${build}/CMakeCache.txt settings REGEX "^NUMCON_(BUILD_TESTS|WERROR):")
if(NOT settings STREQUAL "NUMCON_BUILD_TESTS:BOOL=OFF;NUMCON_WERROR:BOOL=OFF")
  message(FATAL_ERROR "BUILD_TESTING=OFF and the default warnings: ${settings}")
endif()
if(EXISTS ${build}/tests)
  message(FATAL_ERROR "BUILD_TESTING=OFF still configured the tests")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${build}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc OR out MATCHES "[Ww]arning")
  message(FATAL_ERROR "the distribution build failed or warned (${rc}):\n${out}")
endif()
file(READ ${build}/gridrelax/CMakeFiles/gridrelax.dir/link.txt link)
if(link MATCHES "-static-lib")
  message(FATAL_ERROR "NUMCON_STATIC_RUNTIME=OFF still links the run-time statically:\n${link}")
endif()

set(ENV{DESTDIR} ${WORK_DIR}/stage)
run("the distribution install" ${CMAKE_COMMAND} --install ${build})
foreach(f bin/gridrelax bin/odestep bin/f48conv share/man/man1/f48conv.1)
  if(NOT EXISTS ${WORK_DIR}/stage/usr/${f})
    message(FATAL_ERROR "the distribution install has no /usr/${f}")
  endif()
endforeach()
