# SPDX-License-Identifier: MIT
#
# numcon below a parent project (add_subdirectory, as FetchContent does): the
# parent builds its own shared library on numcon::numcon and gets only the
# library, with no build type forced into its cache, no numcon test or
# benchmark target, no warning flags on its own targets, and nothing of numcon
# in its installation. Then a top-level configure with BUILD_SHARED_LIBS=ON,
# which numcon refuses with a message that says what to do instead. Last, the
# library alone installed with a headers' folder of its own, found by
# find_package.
#
#   cmake -DNUMCON_SOURCE_DIR=<source root> -DSOURCE_DIR=<tests/install/consumer>
#         -DWORK_DIR=<scratch> -DCXX=<compiler> -P check_subproject.cmake
cmake_minimum_required(VERSION 3.25)

foreach(var NUMCON_SOURCE_DIR SOURCE_DIR WORK_DIR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_subproject.cmake needs -D${var}=...")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
set(build ${WORK_DIR}/parent)

include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)

# Makefiles, whatever CMAKE_GENERATOR says: the checks read its files.
run("parent configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G "Unix Makefiles"
    -DCMAKE_CXX_COMPILER=${CXX} -DNUMCON_SOURCE_DIR=${NUMCON_SOURCE_DIR})

file(STRINGS ${build}/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
if(build_type AND NOT build_type MATCHES "^CMAKE_BUILD_TYPE:[A-Z]*=$")
  message(FATAL_ERROR "numcon set the parent's build type: ${build_type}")
endif()
file(STRINGS ${build}/CMakeCache.txt werror REGEX "^NUMCON_WERROR:")
if(NOT werror STREQUAL "NUMCON_WERROR:BOOL=OFF")
  message(FATAL_ERROR "below a parent NUMCON_WERROR must default to OFF: ${werror}")
endif()

# The targets that a build of everything would make: the parent's two and
# numcon's library, nothing else.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target help
                OUTPUT_VARIABLE targets RESULT_VARIABLE rc)
foreach(t gridrelax odestep test_support f48_arith_test arith_bench read_sum)
  if(targets MATCHES "\\.\\.\\. ${t}\n")
    message(FATAL_ERROR "numcon below a parent defines the target ${t}")
  endif()
endforeach()
if(EXISTS ${build}/numcon/CTestTestfile.cmake)
  message(FATAL_ERROR "numcon below a parent registered tests")
endif()

run("parent build" ${CMAKE_COMMAND} --build ${build})
file(STRINGS ${build}/CMakeFiles/consumer_sum.dir/flags.make flags REGEX "CXX_FLAGS")
if(flags MATCHES "-Wall|-Werror|prefix-map")
  message(FATAL_ERROR "numcon's compile options reached the parent's target: ${flags}")
endif()
execute_process(COMMAND ${build}/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "^82 00 00 00 00 40 3.00 ")
  message(FATAL_ERROR "consumer printed '${out}' (status ${rc})")
endif()

run("parent install" ${CMAKE_COMMAND} --install ${build} --prefix ${WORK_DIR}/prefix)
file(STRINGS ${build}/install_manifest.txt manifest)
foreach(f IN LISTS manifest)
  string(REPLACE "${WORK_DIR}/prefix/" "" f "${f}")
  if(f MATCHES "numcon|gridrelax|odestep")
    message(FATAL_ERROR "the parent's install installed ${f}")
  endif()
endforeach()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${NUMCON_SOURCE_DIR} -B ${WORK_DIR}/shared
                        -DCMAKE_CXX_COMPILER=${CXX} -DBUILD_SHARED_LIBS=ON
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc OR NOT out MATCHES "numcon is built as a static library only")
  message(FATAL_ERROR "a top-level BUILD_SHARED_LIBS=ON configure was not refused:\n${out}")
endif()

# The library alone at the top level, installed with a headers' folder of its
# own (CMAKE_INSTALL_INCLUDEDIR), and a project that finds it with
# find_package: the package's targets carry that folder.
set(lib_build ${WORK_DIR}/library)
set(lib_prefix ${WORK_DIR}/library-prefix)
run("library configure" ${CMAKE_COMMAND} -S ${NUMCON_SOURCE_DIR} -B ${lib_build}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_INSTALL_INCLUDEDIR=include/numcon-1
    -DNUMCON_BUILD_PROGRAMS=OFF -DNUMCON_BUILD_TESTS=OFF -DNUMCON_BUILD_BENCH=OFF
    -DNUMCON_BUILD_EXAMPLES=OFF -DCMAKE_INSTALL_PREFIX=${lib_prefix})
run("library build" ${CMAKE_COMMAND} --build ${lib_build})
run("library install" ${CMAKE_COMMAND} --install ${lib_build})
if(NOT EXISTS ${lib_prefix}/include/numcon-1/numcon/float48.hpp OR
   EXISTS ${lib_prefix}/include/numcon)
  message(FATAL_ERROR "CMAKE_INSTALL_INCLUDEDIR=include/numcon-1 was not the headers' folder")
endif()
run("find_package consumer configure" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/found
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${lib_prefix})
run("find_package consumer build" ${CMAKE_COMMAND} --build ${WORK_DIR}/found)
execute_process(COMMAND ${WORK_DIR}/found/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out MATCHES "^82 00 00 00 00 40 3.00 ")
  message(FATAL_ERROR "the find_package consumer printed '${out}' (status ${rc})")
endif()
