# Linux on AArch64 (64-bit Arm), cross-built with Debian's toolchain for it
# (g++-aarch64-linux-gnu, binutils-aarch64-linux-gnu): the compiler, the C
# and C++ libraries in /usr/aarch64-linux-gnu, and qemu-aarch64 (qemu-user)
# to run the tests here. aarch64-linux-gnu-clang.cmake is the same with
# clang++.
#
#   cmake -B build/aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(OPCOST_TARGET_TRIPLE aarch64-linux-gnu)
set(OPCOST_TARGET_ROOT /usr/aarch64-linux-gnu)

# C too, for GoogleTest's project, which enables it.
if(OPCOST_CROSS_CLANG)
  # clang finds the target's headers, libraries and linker
  # (aarch64-linux-gnu-ld) beside Debian's cross g++.
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER_TARGET ${OPCOST_TARGET_TRIPLE})
  set(CMAKE_C_COMPILER_TARGET ${OPCOST_TARGET_TRIPLE})
else()
  set(CMAKE_CXX_COMPILER ${OPCOST_TARGET_TRIPLE}-g++)
  set(CMAKE_C_COMPILER ${OPCOST_TARGET_TRIPLE}-gcc)
endif()

# Libraries, headers and packages (GoogleTest) only for the target; programs
# (valgrind, objdump) from this machine.
set(CMAKE_FIND_ROOT_PATH ${OPCOST_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs, GoogleTest's discovery of them included, run under the
# emulator, which takes the target's shared libraries from the same root.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${OPCOST_TARGET_ROOT})

# The build's check disassembles the target's code on the host: the target's
# objdump, whichever compiler built it.
find_program(CMAKE_OBJDUMP ${OPCOST_TARGET_TRIPLE}-objdump)
