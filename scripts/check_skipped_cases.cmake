# Fails on an entry of the Windows pass's skip lists (cmake/windows_skips.cmake) that names nothing:
# a test renamed or removed leaves behind an entry that skips nothing, and the case it once meant
# would be skipped no more without anybody noticing.
#   cmake -DCASES=FILE -DPROGRAMS=FILE [-DEMULATOR=PROGRAM] [-DPATHS=FILE]
#         -P scripts/check_skipped_cases.cmake
# CASES holds the skipped cases, one gtest filter pattern a line ('*' and '?' as in
# --gtest_filter); each must match a case that one of the PROGRAMS (test executables, one a line,
# run through EMULATOR when given) lists with --gtest_list_tests. PATHS holds files left out of a
# build, one a line; each must exist.
cmake_minimum_required(VERSION 3.20)

foreach(input CASES PROGRAMS)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "check_skipped_cases: -D${input}=FILE is missing")
  endif()
endforeach()

# The lines of a file, without empty ones.
function(read_lines file out)
  file(STRINGS ${file} lines)
  list(FILTER lines EXCLUDE REGEX "^[ \t\r]*$")
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

# The full names of the cases a test executable lists: "Suite.Case", "Prefix/Suite.Case/Param".
# The listing puts each suite on a line of its own ("Suite.", perhaps followed by a comment on its
# type parameter) and its cases below it, indented; anything else the program prints is no suite.
function(listed_cases program out)
  execute_process(COMMAND ${EMULATOR} ${program} --gtest_list_tests
    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "check_skipped_cases: ${program} --gtest_list_tests failed (${status}):\n"
                        "${errors}")
  endif()
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suite "")
  set(cases)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z0-9_/]+\\.)( +#.*)?$")
      set(suite ${CMAKE_MATCH_1})
    elseif(suite AND line MATCHES "^  ([^ ]+)")
      list(APPEND cases "${suite}${CMAKE_MATCH_1}")
    else()
      set(suite "")
    endif()
  endforeach()
  set(${out} ${cases} PARENT_SCOPE)
endfunction()

set(stale)
if(DEFINED PATHS)
  read_lines(${PATHS} paths)
  foreach(path IN LISTS paths)
    if(NOT EXISTS ${path})
      list(APPEND stale "${path} (no such file)")
    endif()
  endforeach()
endif()

read_lines(${PROGRAMS} programs)
set(all_cases)
foreach(program IN LISTS programs)
  listed_cases(${program} cases)
  list(APPEND all_cases ${cases})
endforeach()

read_lines(${CASES} patterns)
foreach(pattern IN LISTS patterns)
  # The filter's wildcards as a regular expression; everything else stands for itself.
  string(REGEX REPLACE "([][.+^$()|\\\\])" "\\\\\\1" expression "${pattern}")
  string(REPLACE "*" ".*" expression "${expression}")
  string(REPLACE "?" "." expression "${expression}")
  set(matched FALSE)
  foreach(case IN LISTS all_cases)
    if(case MATCHES "^${expression}$")
      set(matched TRUE)
      break()
    endif()
  endforeach()
  if(NOT matched)
    list(APPEND stale "${pattern} (no such test case)")
  endif()
endforeach()

list(LENGTH programs program_count)
list(LENGTH all_cases case_count)
list(LENGTH patterns pattern_count)
if(stale)
  list(JOIN stale "\n  " named)
  message(FATAL_ERROR "check_skipped_cases: entries of the skip lists that name nothing (rename or "
                      "remove them with the test):\n  ${named}")
endif()
message(STATUS "check_skipped_cases: ${pattern_count} skipped case(s), each among the ${case_count} "
               "cases of ${program_count} test program(s)")
