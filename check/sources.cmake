# The checker's sources, for its own project (tool/) and its library in
# the programs' build (CMakeLists.txt).
set(OPCOST_CHECK_SOURCES)
foreach(f elf_file pe_file disassembly functions timed_loops summary verdicts program arch/x86_64 arch/aarch64)
  list(APPEND OPCOST_CHECK_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${f}.cpp)
endforeach()
