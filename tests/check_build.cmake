# The check as the build runs it, each case with one thing changed: an ELF
# program with an IFUNC for the reader, the step after each link on a copy
# of a program (check_build_test.cmake), and the configure's refusal of
# flags wherever they come from (refused_flags/). Included from
# tests/CMakeLists.txt beside machine_code_test.
if(NOT WIN32 AND NOT APPLE)
  # Exported, so that its dynamic symbol table names functions of its own.
  opcost_executable(ifunc_probe ifunc_probe.cpp)
  set_target_properties(ifunc_probe PROPERTIES ENABLE_EXPORTS ON)
  add_dependencies(machine_code_test ifunc_probe)
  target_compile_definitions(machine_code_test PRIVATE IFUNC_PROBE="$<TARGET_FILE:ifunc_probe>")
endif()

if(OPCOST_CHECKED)
  set(step_cases intact no_checker)
  if(TARGET ifunc_probe AND CMAKE_STRIP)
    list(APPEND step_cases stripped)
  else()
    opcost_skipped_test(check_build.stripped
      "no ELF program with dynamic symbols to strip in this build, or no strip" LABELS machine-code)
  endif()
  foreach(case IN LISTS step_cases)
    set(program $<TARGET_FILE:opcost21>)
    if(case STREQUAL "stripped")
      set(program $<TARGET_FILE:ifunc_probe>)
    endif()
    add_test(NAME check_build.${case}
      COMMAND ${CMAKE_COMMAND} -DCASE=${case} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/check_build/${case}
              -DNAME=opcost21 -DPROGRAM=${program} -DOBJDUMP=${CMAKE_OBJDUMP} -DSTRIP=${CMAKE_STRIP}
              -DCHECKER=${OPCOST_CHECK_TOOL} -DSCRIPT=${PROJECT_SOURCE_DIR}/check/check_program.cmake
              -DPORTABLE=${OPCOST_PORTABLE} -P ${CMAKE_CURRENT_SOURCE_DIR}/check_build_test.cmake)
    set_tests_properties(check_build.${case} PROPERTIES LABELS machine-code)
  endforeach()
endif()

if(NOT CMAKE_CROSSCOMPILING)
  set(configure ${CMAKE_COMMAND} --fresh -S ${CMAKE_CURRENT_SOURCE_DIR}/refused_flags -G ${CMAKE_GENERATOR}
      -DCMAKE_MAKE_PROGRAM=${CMAKE_MAKE_PROGRAM})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/refused_flags)
  add_test(NAME check_build.refused_in_the_compilers_arguments
    COMMAND ${CMAKE_COMMAND} -E env "CXX=${CMAKE_CXX_COMPILER} -ffast-math" ${configure} -B ${dir}/arg1)
  add_test(NAME check_build.refused_in_a_configurations_link_flags
    COMMAND ${configure} -B ${dir}/link -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-ffast-math)
  # the portable loops asked for in the flags, the define a word of its own
  add_test(NAME check_build.portable_asked_for_in_the_flags
    COMMAND ${configure} -B ${dir}/portable -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER}
            -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -D OPCOST_PORTABLE")
  set_tests_properties(check_build.portable_asked_for_in_the_flags PROPERTIES LABELS machine-code
    PASS_REGULAR_EXPRESSION "-DOPCOST_PORTABLE in CMAKE_CXX_FLAGS_RELEASE[ \n]+asks[^.]*-DOPCOST_PORTABLE=ON")
  set_tests_properties(check_build.refused_in_the_compilers_arguments PROPERTIES
    LABELS machine-code PASS_REGULAR_EXPRESSION "-ffast-math in CMAKE_CXX_COMPILER_ARG1")
  set_tests_properties(check_build.refused_in_a_configurations_link_flags PROPERTIES
    LABELS machine-code PASS_REGULAR_EXPRESSION "-ffast-math in CMAKE_EXE_LINKER_FLAGS_RELEASE")
else()
  foreach(case the_compilers_arguments a_configurations_link_flags)
    opcost_skipped_test(check_build.refused_in_${case}
      "tried in native builds only: a cross compiler needs its toolchain file, which this case does not pass"
      LABELS machine-code)
  endforeach()
endif()
