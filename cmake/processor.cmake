# The processor the compiler builds for, as it says itself: its predefined
# macros, not CMAKE_SYSTEM_PROCESSOR, which is whatever the host or a
# toolchain file claims (a plain toolchain file often leaves it empty). The
# assembly loops (common/loops.h) are chosen by the same macros, so the
# check's rules and the configure-time refusals follow what is built.
#
# Sets OPCOST_PROCESSOR to x86-64, 32-bit x86, AArch64, 32-bit Arm, another
# processor's name (RISC-V, POWER, ...), or a description that still names
# what CMake was told. The compile stops at an #error that carries the name,
# so no code is generated and nothing has to link: it works before the
# target's libraries are known, with any flags the user gave (-flto
# included), and for any try-compile target type.
function(opcost_processor out)
  set(probe [=[
#if defined(__x86_64__) || defined(_M_X64)
#error OPCOST_PROCESSOR=x86-64
#elif defined(__i386__) || defined(_M_IX86)
#error OPCOST_PROCESSOR=32-bit_x86
#elif defined(__aarch64__) || defined(_M_ARM64)
#error OPCOST_PROCESSOR=AArch64
#elif defined(__arm__) || defined(_M_ARM)
#error OPCOST_PROCESSOR=32-bit_Arm
#elif defined(__riscv)
#error OPCOST_PROCESSOR=RISC-V
#elif defined(__powerpc64__) || defined(__powerpc__)
#error OPCOST_PROCESSOR=POWER
#elif defined(__s390x__)
#error OPCOST_PROCESSOR=s390x
#elif defined(__loongarch__)
#error OPCOST_PROCESSOR=LoongArch
#elif defined(__mips__)
#error OPCOST_PROCESSOR=MIPS
#else
#error OPCOST_PROCESSOR=unknown
#endif
]=])
  try_compile(ignored SOURCE_FROM_CONTENT processor.cpp "${probe}"
    OUTPUT_VARIABLE said)
  if(said MATCHES "OPCOST_PROCESSOR=([A-Za-z0-9_-]+)" AND NOT CMAKE_MATCH_1 STREQUAL "unknown")
    string(REPLACE "_" " " name "${CMAKE_MATCH_1}")
  elseif(CMAKE_SYSTEM_PROCESSOR)
    set(name "a processor the compiler does not name (CMake was told ${CMAKE_SYSTEM_PROCESSOR})")
  else()
    set(name "a processor neither the compiler nor CMAKE_SYSTEM_PROCESSOR names")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()
