# cmake -DOBJDUMP=... -DPROGRAM=... -DLISTING=... -P objdump_listing.cmake
#
# Writes PROGRAM's disassembly to LISTING, as the machine-code test
# runs objdump itself where it can: a Windows test under wine cannot start
# the build machine's objdump, so the build does it after each link.
execute_process(
  COMMAND "${OBJDUMP}" -d -C --no-show-raw-insn "${PROGRAM}"
  OUTPUT_FILE "${LISTING}.new"
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${LISTING}.new")
  message(FATAL_ERROR "${OBJDUMP} -d ${PROGRAM} failed (${rc}): ${err}")
endif()
file(RENAME "${LISTING}.new" "${LISTING}")
