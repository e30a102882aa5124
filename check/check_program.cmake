# cmake -DNAME=opcost2 -DPROGRAM=... -DLISTING=... -DOBJDUMP=... \
#       -DCHECKER=... [-DPORTABLE=ON] -P check_program.cmake
#
# After each link: objdump's listing of the program, then the checker on
# the program and its listing. A program that fails is renamed
# PROGRAM.rejected, so that neither a user nor the next build takes it for
# a good one: the next build links and checks it again.
execute_process(
  COMMAND "${OBJDUMP}" -d -C --no-show-raw-insn "${PROGRAM}"
  OUTPUT_FILE "${LISTING}"
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${LISTING}")
  message(FATAL_ERROR "${OBJDUMP} -d ${PROGRAM} failed (${rc}): ${err}")
endif()
set(flags "")
if(PORTABLE)
  set(flags --portable)
endif()
execute_process(
  COMMAND "${CHECKER}" ${flags} "${NAME}" "${PROGRAM}" "${LISTING}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 AND NOT rc EQUAL 1)
  message(FATAL_ERROR "The check of ${NAME}'s timed loops could not run "
    "(${CHECKER}: ${rc}); ${PROGRAM} is left as it is, unjudged.")
endif()
if(rc EQUAL 1)
  file(RENAME "${PROGRAM}" "${PROGRAM}.rejected")
  message(FATAL_ERROR "${NAME} failed the check of its timed loops, and is "
    "kept as ${PROGRAM}.rejected: the check's faults, printed above, say "
    "what it found. For a build that is not for measuring, configure with "
    "-DOPCOST_NOT_FOR_MEASURING=ON.")
endif()
