# cmake -DCASE=intact|stripped|no_checker -DWORK=<dir> -DNAME=<program name>
#       -DPROGRAM=<a linked program> -DOBJDUMP=... -DSTRIP=... -DCHECKER=...
#       -DSCRIPT=<check/check_program.cmake> [-DPORTABLE=ON] -P check_build_test.cmake
#
# The step the build runs after each link, on a copy of a linked program:
#   intact      the copy passes and stays under its own name
#   stripped    without its symbol table (its dynamic symbols stay) it is
#               rejected for that, and kept only as <copy>.rejected
#   no_checker  a checker that cannot run fails the step with that reason,
#               and the copy stays as it was, unjudged
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(file "${PROGRAM}" NAME)
set(copy "${WORK}/${file}")
file(COPY_FILE "${PROGRAM}" "${copy}")
set(checker "${CHECKER}")
if(CASE STREQUAL "stripped")
  execute_process(COMMAND "${STRIP}" --strip-all "${copy}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${STRIP} ${copy}: ${rc}")
  endif()
elseif(CASE STREQUAL "no_checker")
  set(checker "${WORK}/no_checker")
elseif(NOT CASE STREQUAL "intact")
  message(FATAL_ERROR "no case ${CASE}")
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -DNAME=${NAME} -DPROGRAM=${copy} -DLISTING=${copy}.objdump
          -DOBJDUMP=${OBJDUMP} -DCHECKER=${checker} -DPORTABLE=${PORTABLE} -P "${SCRIPT}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")

set(faults "")
macro(expect what)
  if(NOT (${ARGN}))
    string(APPEND faults "\n  ${what}")
  endif()
endmacro()
if(CASE STREQUAL "intact")
  expect("the step passes" rc EQUAL 0)
  expect("the program stays under its name" EXISTS "${copy}" AND NOT EXISTS "${copy}.rejected")
elseif(CASE STREQUAL "stripped")
  expect("the step fails" NOT rc EQUAL 0)
  expect("the reason is the missing symbol table" out MATCHES "no symbol table")
  expect("the program is kept only as ${file}.rejected" NOT EXISTS "${copy}" AND EXISTS "${copy}.rejected")
else()
  expect("the step fails" NOT rc EQUAL 0)
  expect("the reason is the checker" out MATCHES "could not run")
  expect("the program stays as it was" EXISTS "${copy}" AND NOT EXISTS "${copy}.rejected")
endif()
if(faults)
  message(FATAL_ERROR "${CASE}: not as it must be:${faults}")
endif()
