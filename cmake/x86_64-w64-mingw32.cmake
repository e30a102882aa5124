# Windows x64, cross-built with Debian's MinGW-w64 toolchain
# (g++-mingw-w64-x86-64-posix, binutils-mingw-w64-x86-64) and tested under
# wine (wine64). x86_64-w64-mingw32-clang.cmake is the same with clang++.
#
#   cmake -B build/win -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake
#
# The posix thread model: GCC 12's win32 model has no std::mutex, which
# GoogleTest needs. Everything is linked statically (libstdc++, libgcc,
# winpthread, mingw-w64's own libmingwex), so a program needs nothing but
# the DLLs every Windows has (kernel32, msvcrt) and can be copied anywhere.
# On Windows itself, in an MSYS2 MinGW-w64 shell (UCRT64, MINGW64 or CLANG64),
# the same presets build natively: the shell's g++ or clang++, linked
# statically too, and the tests run as they are.
if(CMAKE_HOST_WIN32)
  if(OPCOST_CROSS_CLANG)
    set(CMAKE_CXX_COMPILER clang++)
    set(CMAKE_C_COMPILER clang)
  else()
    set(CMAKE_CXX_COMPILER g++)
    set(CMAKE_C_COMPILER gcc)
  endif()
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
  return()
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(OPCOST_TARGET_TRIPLE x86_64-w64-mingw32)
set(OPCOST_TARGET_ROOT /usr/x86_64-w64-mingw32)

# C too, for GoogleTest's project, which enables it.
if(OPCOST_CROSS_CLANG)
  # clang's MinGW driver looks for GCC's libraries in lib/gcc/<triple>/<N>
  # and skips Debian's 12-posix, whose name is no version to it: the C++
  # library's headers and the directory of libstdc++.a and libgcc.a are
  # taken from the cross g++ instead, and lld links.
  execute_process(
    COMMAND ${OPCOST_TARGET_TRIPLE}-g++-posix -print-libgcc-file-name
    OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${libgcc}")
    message(FATAL_ERROR "clang for MinGW-w64 takes the C++ library from "
      "${OPCOST_TARGET_TRIPLE}-g++-posix, which is missing: install "
      "g++-mingw-w64-x86-64-posix.")
  endif()
  get_filename_component(gcc_dir "${libgcc}" DIRECTORY)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER_TARGET ${OPCOST_TARGET_TRIPLE})
  set(CMAKE_C_COMPILER_TARGET ${OPCOST_TARGET_TRIPLE})
  set(CMAKE_SYSROOT ${OPCOST_TARGET_ROOT})
  set(cxx "${gcc_dir}/include/c++")
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${cxx} ${cxx}/${OPCOST_TARGET_TRIPLE} ${cxx}/backward)
  # -pthread: winpthread, which libstdc++'s posix threads call.
  set(link "-fuse-ld=lld -L${gcc_dir} -static -pthread")
else()
  set(CMAKE_CXX_COMPILER ${OPCOST_TARGET_TRIPLE}-g++-posix)
  set(CMAKE_C_COMPILER ${OPCOST_TARGET_TRIPLE}-gcc-posix)
  set(link "-static")
endif()
set(CMAKE_EXE_LINKER_FLAGS_INIT "${link}")

# Libraries, headers and packages (GoogleTest) only for the target; programs
# (objdump, wine) from this machine.
set(CMAKE_FIND_ROOT_PATH ${OPCOST_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test programs, GoogleTest's discovery of them included, run under
# wine's 64-bit loader, quietly (WINEDEBUG=-all), in a wine prefix of this
# build's own. Making the prefix does not offer to install wine's .NET and
# HTML engines (WINEDLLOVERRIDES), whose dialog would wait for an answer on
# a desktop. The programs the tests start are Windows processes started by
# a Windows process: wine runs them without being named again.
find_program(OPCOST_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(OPCOST_WINE NAMES wine64 wine)
find_program(OPCOST_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(OPCOST_WINESERVER NAMES wineserver64 wineserver)
if(OPCOST_WINE AND OPCOST_WINESERVER)
  set(OPCOST_WINE_PREFIX "${CMAKE_BINARY_DIR}/wine")
  set(wine_env ${CMAKE_COMMAND} -E env WINEDEBUG=-all
    WINEPREFIX=${OPCOST_WINE_PREFIX} WINEDLLOVERRIDES=mscoree,mshtml=)
  # wine64 itself, after wine_run.sh has started the prefix's server apart
  # from the program's output.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${wine_env}
    /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${OPCOST_WINESERVER} ${OPCOST_WINE})
  # The prefix is made here, once, and wine's server left to finish
  # writing it: programs started at once on a prefix that does not exist
  # yet (GoogleTest's discovery after each test program's link) each begin
  # to make it and trip over the others.
  get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(NOT in_try_compile AND NOT EXISTS "${OPCOST_WINE_PREFIX}/system.reg")
    message(STATUS "Making the wine prefix ${OPCOST_WINE_PREFIX}")
    execute_process(COMMAND ${wine_env} ${OPCOST_WINE} wineboot --init
      OUTPUT_QUIET ERROR_QUIET)
    execute_process(COMMAND ${wine_env} ${OPCOST_WINESERVER} -w)
  endif()
else()
  message(WARNING "wine64 not found: the programs build, but neither the "
    "tests nor the run command can start them here (install wine64, or "
    "configure with -DBUILD_TESTING=OFF).")
endif()

# The build's check disassembles the target's code on the host: the target's
# objdump, whichever compiler built it.
find_program(CMAKE_OBJDUMP ${OPCOST_TARGET_TRIPLE}-objdump)
