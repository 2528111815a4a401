# SPDX-License-Identifier: MIT
#
# Compiles every C++ example of one document against the build's headers and
# libraries, and runs each whole program, so that no example in the README,
# docs/ or the man pages can go stale.
#
#   cmake -DDOC=<file> -DNAME=<name in messages> -DWORK_DIR=<dir>
#         -DCXX=<compiler> "-DFLAGS=<flag|flag...>" "-DINCLUDES=<dir|dir...>"
#         -DNUMBERS_LIB=<libnumcon_numbers.a> -DCONSOLE_LIB=<libnumcon_console.a>
#         ["-DEMULATOR=<program|arg...>"] [-DEXPECT_FAILURES=<n>]
#         -P check_code_blocks.cmake
#
# Markdown (any file not ending in a digit): every fenced block names its
# language. A ```cpp block that defines `int main(` is a whole program: it is
# compiled and linked on its own (with the numbers library alone when it
# includes neither <numcon/console.hpp> nor <numcon/numcon.hpp>), run with
# /dev/null as input, and must exit with status 0. A block directly after the
# line <!-- output --> holds what the program before it prints, and the
# program's standard output must be exactly that. Any other ```cpp block is a
# fragment and says so on the line before it:
#
#   <!-- fragment -->                       statements, compiled as the body
#                                           of a function `void f()`
#   <!-- fragment: Float48 f(Float80 a) --> the body of a function with this
#                                           signature, for names it uses
#   <!-- fragment: file -->                 declarations and definitions at
#                                           namespace scope
#
# Fragments are compiled together in one file that includes
# <numcon/numcon.hpp> and the common standard headers, each in a namespace of
# its own after `using namespace numcon;`, and linked, so that every function
# a fragment calls exists in the libraries. Nothing of them runs.
#
# Man pages (a file whose name ends in its section digit): every .EX/.EE
# example is C++ with the same rules; the markers are roff comments on the
# line before .EX (.\" fragment, .\" fragment: <signature>, .\" fragment:
# file). Their escapes \- \e \(aq \(dq \& are read as the characters they show.
#
# `#line` directives give every compiler message the document's name and line.
# With EXPECT_FAILURES the script checks itself: it succeeds when exactly that
# many blocks fail and says so.
cmake_minimum_required(VERSION 3.25)

foreach(var DOC NAME WORK_DIR CXX NUMBERS_LIB CONSOLE_LIB)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_code_blocks.cmake: ${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" flags "${FLAGS}")
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(include_flags "")
string(REPLACE "|" ";" includes "${INCLUDES}")
foreach(dir IN LISTS includes)
  list(APPEND include_flags "-I${dir}")
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(READ "${DOC}" text)
# A leading line end, so that a fence on the first line is found like any other.
string(PREPEND text "\n")

set(failures 0)
# A fence indented into a list item would be missed below: fences start at the
# left margin.
string(REGEX MATCHALL "\n[ \t]+```" indented "${text}")
list(LENGTH indented n)
if(n GREATER 0)
  message(STATUS "${NAME}: ${n} fenced blocks are indented; start them at the left margin")
  math(EXPR failures "${failures} + ${n}")
endif()

set(blocks 0)
set(programs 0)
set(fragments "")
set(fragment_count 0)

macro(fail message)
  message(STATUS "${NAME}:${message}")
  math(EXPR failures "${failures} + 1")
endmacro()

# The line number (1-based) in the document of the character at `pos` of `text`.
function(line_at pos out)
  string(SUBSTRING "${text}" 0 ${pos} before)
  string(REGEX MATCHALL "\n" ends "${before}")
  list(LENGTH ends n)
  set(${out} ${n} PARENT_SCOPE) # the leading line end added above cancels the +1
endfunction()

# The line before the one that starts at `pos`, without its line end.
function(line_before pos out)
  math(EXPR end "${pos} - 1")
  if(end LESS_EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${text}" 0 ${end} before)
  string(FIND "${before}" "\n" start REVERSE)
  math(EXPR start "${start} + 1")
  string(SUBSTRING "${before}" ${start} -1 line)
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# Runs a compiler command; on failure reports it with the compiler's words.
function(compile what line)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(rc EQUAL 0)
    set(compiled TRUE PARENT_SCOPE)
  else()
    message(STATUS "${NAME}:${line}: ${what} fails to compile:\n${out}${err}")
    set(compiled FALSE PARENT_SCOPE)
  endif()
endfunction()

# The blocks: for each, its language ("" for an unlabelled fence), its first
# content line, its text and the marker line before it.
set(last_program "")
set(last_output "")
set(pos 0)
string(REGEX MATCH "[0-9](\\.in)?$" man_page "${DOC}")
while(TRUE)
  string(SUBSTRING "${text}" ${pos} -1 rest)
  if(man_page)
    string(FIND "${rest}" "\n.EX\n" open)
  else()
    string(FIND "${rest}" "\n```" open)
  endif()
  if(open EQUAL -1)
    break()
  endif()
  math(EXPR fence "${pos} + ${open} + 1")
  string(SUBSTRING "${text}" ${fence} -1 rest)
  string(FIND "${rest}" "\n" info_end)
  math(EXPR info_start "${fence} + 3")
  math(EXPR info_length "${info_end} - 3")
  string(SUBSTRING "${text}" ${info_start} ${info_length} language)
  string(STRIP "${language}" language)
  math(EXPR body "${fence} + ${info_end} + 1")
  string(SUBSTRING "${text}" ${body} -1 rest)
  if(man_page)
    set(language cpp)
    string(FIND "${rest}" ".EE\n" close)
    if(NOT close EQUAL 0)
      string(FIND "${rest}" "\n.EE" close)
      math(EXPR close "${close} + 1")
    endif()
  else()
    string(FIND "${rest}" "```" close)
    if(NOT close EQUAL 0)
      string(FIND "${rest}" "\n```" close)
      math(EXPR close "${close} + 1")
    endif()
  endif()
  line_at(${body} first_line)
  if(close LESS_EQUAL 0)
    fail("${first_line}: a code block that is never closed")
    break()
  endif()
  string(SUBSTRING "${rest}" 0 ${close} code)
  math(EXPR after "${body} + ${close}")
  string(SUBSTRING "${text}" ${after} -1 rest)
  string(FIND "${rest}" "\n" skip)
  math(EXPR pos "${after} + ${skip}")
  line_before(${fence} marker)
  string(STRIP "${marker}" marker)
  math(EXPR blocks "${blocks} + 1")

  if(man_page)
    # The characters the escapes stand for; \e first, kept apart so that the
    # backslash it gives is not read as the start of another escape.
    string(REPLACE "\\e" "@NUMCON_BACKSLASH@" code "${code}")
    string(REPLACE "\\-" "-" code "${code}")
    string(REPLACE "\\(aq" "'" code "${code}")
    string(REPLACE "\\(dq" "\"" code "${code}")
    string(REPLACE "\\&" "" code "${code}")
    string(REPLACE "@NUMCON_BACKSLASH@" "\\" code "${code}")
    string(REGEX REPLACE "^\\.\\\\\" *" "" marker "${marker}")
  else()
    string(REGEX REPLACE "^<!-- *(.*[^ ]) *-->$" "\\1" marker "${marker}")
  endif()

  if(marker STREQUAL "output" AND NOT man_page)
    if(last_program STREQUAL "")
      fail("${first_line}: an output block with no program before it")
    elseif(NOT code STREQUAL last_output)
      fail("${first_line}: the program before prints\n${last_output}which is not this block\n")
    endif()
    set(last_program "")
    continue()
  endif()

  if(language STREQUAL "")
    fail("${first_line}: a code block without a language (```cpp, ```sh, ```text ...)")
    continue()
  endif()
  string(TOLOWER "${language}" lower)
  if(lower MATCHES "^(c\\+\\+|cxx|cc|c|hpp|h|cplusplus)$")
    fail("${first_line}: C++ blocks are marked ```cpp, so that this check finds them")
    continue()
  endif()
  if(NOT language STREQUAL "cpp")
    continue()
  endif()

  string(REGEX MATCH "(^|\n)int main\\(" is_program "${code}")
  if(is_program)
    math(EXPR programs "${programs} + 1")
    set(source "${WORK_DIR}/program_${first_line}.cpp")
    set(binary "${WORK_DIR}/program_${first_line}")
    file(WRITE "${source}" "#line ${first_line} \"${NAME}\"\n${code}")
    string(REGEX MATCH "#include <numcon/(console|numcon)\\.hpp>" uses_console "${code}")
    set(libs "${NUMBERS_LIB}")
    if(uses_console)
      set(libs "${CONSOLE_LIB}" "${NUMBERS_LIB}")
    endif()
    compile("the program" ${first_line}
            ${CXX} ${flags} ${include_flags} "${source}" ${libs} -o "${binary}")
    set(last_program "")
    if(compiled)
      execute_process(COMMAND ${emulator} "${binary}" INPUT_FILE /dev/null
                      WORKING_DIRECTORY "${WORK_DIR}" TIMEOUT 120
                      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
      if(NOT rc STREQUAL "0")
        fail("${first_line}: the program ends with ${rc}:\n${out}${err}")
      else()
        set(last_program "${binary}")
        set(last_output "${out}")
      endif()
    else()
      math(EXPR failures "${failures} + 1")
    endif()
    continue()
  endif()

  if(NOT marker MATCHES "^fragment(:.*)?$")
    fail("${first_line}: a block without main() is marked as a fragment on the line before it")
    continue()
  endif()
  string(REGEX REPLACE "^fragment:? *" "" signature "${marker}")
  math(EXPR fragment_count "${fragment_count} + 1")
  string(APPEND fragments "namespace fragment_${first_line} {\n")
  if(signature STREQUAL "file")
    string(APPEND fragments "#line ${first_line} \"${NAME}\"\n${code}")
  else()
    if(signature STREQUAL "")
      set(signature "void f()")
    endif()
    string(APPEND fragments "[[maybe_unused]] ${signature} {\n#line ${first_line} \"${NAME}\"\n${code}}\n")
  endif()
  string(APPEND fragments "} // namespace fragment_${first_line}\n")
endwhile()

if(fragment_count GREATER 0)
  set(source "${WORK_DIR}/fragments.cpp")
  file(WRITE "${source}" "\
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>
#include <numcon/numcon.hpp>
using namespace numcon;
${fragments}
int main() {}
")
  compile("the file of fragments" 0
          ${CXX} ${flags} -Wno-unused-variable -Wno-unused-but-set-variable
          -Wno-unused-parameter -Wno-unused-function ${include_flags} "${source}"
          "${CONSOLE_LIB}" "${NUMBERS_LIB}" -o "${WORK_DIR}/fragments")
  if(NOT compiled)
    math(EXPR failures "${failures} + 1")
  endif()
endif()

set(summary "${NAME}: ${blocks} blocks, ${programs} programs run, ${fragment_count} fragments compiled, ${failures} failed")
if(DEFINED EXPECT_FAILURES)
  if(NOT failures EQUAL EXPECT_FAILURES)
    message(FATAL_ERROR "${summary}; the check expects ${EXPECT_FAILURES} of them to fail")
  endif()
  message(STATUS "${summary}, as expected")
elseif(failures GREATER 0)
  message(FATAL_ERROR "${summary}")
else()
  message(STATUS "${summary}")
endif()
