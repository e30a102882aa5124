# Linux on AArch64 with clang++ --target=aarch64-linux-gnu, against the same
# libraries, linker and emulator as aarch64-linux-gnu.cmake.
set(OPCOST_CROSS_CLANG ON)
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu.cmake)
