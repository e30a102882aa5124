# Windows x64 with clang++ --target=x86_64-w64-mingw32 and lld, against the
# same MinGW-w64 headers and libraries, objdump and wine as
# x86_64-w64-mingw32.cmake.
set(OPCOST_CROSS_CLANG ON)
include(${CMAKE_CURRENT_LIST_DIR}/x86_64-w64-mingw32.cmake)
