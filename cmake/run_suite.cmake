# The run command's programs, one after another, each one's output straight
# to the terminal as it comes. Every program runs even when one before it
# fails, so one failure never hides the others' reports; then the run fails
# and names each program that did.
#
#   cmake [-DRUNNER=emulator|args] -P run_suite.cmake PROGRAM...
#
# RUNNER: what a cross build's programs run under, its words separated by |.
string(REPLACE "|" ";" runner "${RUNNER}")
# The programs are the arguments after "-P run_suite.cmake".
set(programs "")
set(first -1)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(k RANGE ${last})
  if(first EQUAL -1 AND CMAKE_ARGV${k} STREQUAL "-P")
    math(EXPR first "${k} + 2")
  elseif(NOT first EQUAL -1 AND k GREATER_EQUAL first)
    list(APPEND programs "${CMAKE_ARGV${k}}")
  endif()
endforeach()

set(failed "")
foreach(program IN LISTS programs)
  execute_process(COMMAND ${runner} "${program}" RESULT_VARIABLE status)
  if(NOT status STREQUAL "0")
    get_filename_component(name "${program}" NAME)
    if(status MATCHES "^[0-9]+$")
      set(status "exit status ${status}")
    endif()
    list(APPEND failed "${name} (${status})")
  endif()
endforeach()
if(failed)
  list(JOIN failed ", " failed)
  message(FATAL_ERROR "Failed: ${failed}. Every program ran; their reports "
    "are above.")
endif()
