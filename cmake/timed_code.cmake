# How the timed code is compiled, whatever the build type and the user's flags.
#
# The figures are only true if each timed loop does exactly the work it
# names. So:
#
#  - Flags that let the compiler change the arithmetic (reassociate, replace
#    a division by a reciprocal, assume no NaN or infinity) are refused at
#    configure time, wherever they are: the compile flags, the flags of the
#    build type, the link flags (link-time optimisation compiles there too,
#    and -ffast-math on a link line also switches the processor to flushing
#    denormals to zero).
#  - The timed code (the core libraries and opbench) is compiled at -O2 at
#    least: its loops are written for an optimising compiler, and at -O0 or
#    -Os they would time stack traffic or different instructions instead of
#    the operation. The level is appended after the user's flags (target
#    options come after CMAKE_CXX_FLAGS and CMAKE_CXX_FLAGS_<CONFIG> on the
#    command line), so it holds in Debug, MinSizeRel, with no build type or
#    one CMake does not know. A level above -O2 that the user asks for (-O3
#    in any of the flag variables, CXXFLAGS included) is kept: the build's
#    check judges the loops that come out.
#  - Everything else (the programs' main files, the tests) gets the build
#    type's flags as usual: Debug stays -O0 -g there.

set(OPCOST_REFUSED_FLAGS
  -ffast-math -Ofast -fassociative-math -funsafe-math-optimizations
  -freciprocal-math -ffinite-math-only -ffp-model=fast)

# The configurations this build can produce: the build type (which may be
# empty or one CMake does not know), or each of a multi-config generator's.
get_property(OPCOST_MULTI_CONFIG GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(OPCOST_MULTI_CONFIG)
  set(OPCOST_CONFIGS ${CMAKE_CONFIGURATION_TYPES})
else()
  set(OPCOST_CONFIGS "${CMAKE_BUILD_TYPE}")
  if(OPCOST_CONFIGS STREQUAL "")
    set(OPCOST_CONFIGS "<none>")  # no build type: CMAKE_CXX_FLAGS alone
  endif()
endif()

# Stops with one message if the flags in variable var hold a refused flag,
# or define OPCOST_PORTABLE: the portable loops are the option's to ask for,
# for the build and its check take their form from it (a define in the
# flags would give the programs the C++ loops and the check the assembly's
# rules, and any value of it, 0 too, turns the C++ loops on).
function(opcost_refuse_flags var)
  separate_arguments(args UNIX_COMMAND "${${var}}")
  set(after_d OFF)
  foreach(a IN LISTS args)
    if(after_d)
      set(a "-D${a}")
    endif()
    set(after_d OFF)
    if(a STREQUAL "-D" AND NOT var MATCHES "LINKER")
      set(after_d ON)
      continue()
    endif()
    if(a MATCHES "^-DOPCOST_PORTABLE(=.*)?$" AND NOT var MATCHES "LINKER")
      message(FATAL_ERROR
        "${a} in ${var} asks for the portable C++ loops through the compile "
        "flags: configure with -DOPCOST_PORTABLE=ON instead, and remove it "
        "from ${var}. The build and its check take the form of the timed "
        "loops from the option, not from the flags: the check would judge "
        "the C++ loops by the assembly's rules, and opbench would name the "
        "wrong form. The value is in the cache now: set it again with "
        "-D${var}=... or configure with --fresh.")
    endif()
    if(NOT a IN_LIST OPCOST_REFUSED_FLAGS)
      continue()
    endif()
    set(where "${var}")
    if(var STREQUAL "CMAKE_CXX_FLAGS" AND " $ENV{CXXFLAGS} " MATCHES " ${a} ")
      string(APPEND where " (taken from the environment's CXXFLAGS)")
    elseif(var MATCHES "^CMAKE_EXE_LINKER_FLAGS" AND " $ENV{LDFLAGS} " MATCHES " ${a} ")
      string(APPEND where " (taken from the environment's LDFLAGS)")
    endif()
    if(a STREQUAL "-Ofast")
      set(instead "Use -O3 instead, which the timed code honours.")
    else()
      set(instead "Remove it: the timed code needs no such flag to be fast.")
    endif()
    message(FATAL_ERROR
      "${a} in ${where} lets the compiler reorder, merge or drop the "
      "floating-point work that the benchmarks time, so their figures and "
      "the kernels' end values would be wrong. ${instead} The value is in "
      "the cache now: set it again with -D${var}=... or configure with "
      "--fresh.")
  endforeach()
endfunction()

# The level of the timed code for flags held in the variables given: -O3 if
# one of them asks for -O3 or more (its last -O counts, as the compiler
# takes it), else -O2. The variables are set by different hands (CXXFLAGS,
# a distribution's build type flags, CMake's defaults), so a -O2 from one
# does not undo a -O3 the user put in another. Sets <out_level> to 2 or 3 and
# <out_why> to the reason, for the status line.
function(opcost_level_of out_level out_why)
  set(high "")
  set(last "")  # what the compiler gives everything but the timed code
  foreach(var IN LISTS ARGN)
    separate_arguments(args UNIX_COMMAND "${${var}}")
    foreach(a IN LISTS args)
      if(a MATCHES "^-O(.*)$")
        set(level "${CMAKE_MATCH_1}")
        set(last "-O${level} of ${var}")
        if(level MATCHES "^[0-9]+$" AND level GREATER_EQUAL 3)
          set(high "${var}")
        endif()
      endif()
    endforeach()
  endforeach()
  if(NOT high STREQUAL "")
    set(${out_level} 3 PARENT_SCOPE)
    set(${out_why} "as ${high} asks" PARENT_SCOPE)
    return()
  endif()
  set(${out_level} 2 PARENT_SCOPE)
  if(last MATCHES "^-O2 of (.*)")
    set(${out_why} "as ${CMAKE_MATCH_1} gives" PARENT_SCOPE)
  elseif(last STREQUAL "")
    set(${out_why} "raised from none (-O0), which the rest keeps" PARENT_SCOPE)
  else()
    set(${out_why} "raised from the ${last}, which the rest keeps" PARENT_SCOPE)
  endif()
endfunction()

opcost_refuse_flags(CMAKE_CXX_FLAGS)
opcost_refuse_flags(CMAKE_CXX_COMPILER_ARG1)
opcost_refuse_flags(CMAKE_EXE_LINKER_FLAGS)

# Per configuration: the level of the timed code, as a generator expression
# for a multi-config generator, and the reason, for one status line.
set(OPCOST_TIMED_LEVEL "")
set(reasons "")
foreach(config IN LISTS OPCOST_CONFIGS)
  set(vars CMAKE_CXX_COMPILER_ARG1 CMAKE_CXX_FLAGS)
  set(name "with no build type")
  if(NOT config STREQUAL "<none>")
    string(TOUPPER "${config}" CONFIG)
    opcost_refuse_flags(CMAKE_CXX_FLAGS_${CONFIG})
    opcost_refuse_flags(CMAKE_EXE_LINKER_FLAGS_${CONFIG})
    list(APPEND vars CMAKE_CXX_FLAGS_${CONFIG})
    set(name "in ${config}")
  endif()
  opcost_level_of(timed why ${vars})
  if(OPCOST_MULTI_CONFIG)
    list(APPEND OPCOST_TIMED_LEVEL "$<$<CONFIG:${config}>:-O${timed}>")
  else()
    set(OPCOST_TIMED_LEVEL "-O${timed}")
  endif()
  list(APPEND reasons "-O${timed} ${name}, ${why}")
endforeach()
list(JOIN reasons "; " reasons)
message(STATUS "Timed code (kernels, sweeps, opbench) at ${reasons}")

# The timed code's compile options, after the user's flags. Each of its
# sources is compiled on its own, also in a unity build
# (CMAKE_UNITY_BUILD=ON): the AVX forms are the SSE forms' source included
# again under other names and target flags, which one translation unit
# cannot hold twice, and a kernel's loop is then shaped by its own file
# alone, as the check expects.
function(opcost_timed_code)
  foreach(t IN LISTS ARGN)
    target_compile_options(${t} PRIVATE ${OPCOST_TIMED_LEVEL})
    set_target_properties(${t} PROPERTIES UNITY_BUILD OFF)
  endforeach()
endfunction()
