# The run command's programs, one after another, each one's output straight
# to the terminal as it comes. Every program runs even when one before it
# fails, so one failure never hides the others' reports; then the run fails
# and names each program that did.
#
#   cmake [-DRUNNER=emulator|args] -P run_suite.cmake PROGRAM...
#
# RUNNER: what a cross build's programs run under, its words separated by |.
string(REPLACE "|" ";" runner "${RUNNER}")
set(programs "")
set(after_script OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(k RANGE ${last})
  if(after_script)
    list(APPEND programs "${CMAKE_ARGV${k}}")
  elseif(CMAKE_ARGV${k} STREQUAL "-P")
    math(EXPR script "${k} + 1")
    set(after_script ON)
    set(skip_script ON)
  endif()
  if(skip_script AND k EQUAL script)
    set(programs "")  # the script itself is no program
    set(skip_script OFF)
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
