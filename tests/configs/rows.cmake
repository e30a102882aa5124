# Reads the table of build configurations (configs.txt) into variables:
#   <prefix>_names               the rows' names, in the table's order
#   <prefix>_<name>_verdict      what must happen (ok, refused:F, ...)
#   <prefix>_<name>_levels       the timed code's -O level(s), or empty
#   <prefix>_<name>_args         the row's lines after its first, as a list
# A row starts at a line "name | verdict | levels" in the first column;
# the lines indented under it are its arguments, one a line. Lines that
# start with # are comments, empty lines are ignored.
function(opcost_config_rows file prefix)
  file(READ "${file}" text)
  # comments out, the line count kept
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" text "${text}")
  if(text MATCHES ";")
    message(FATAL_ERROR "${file}: a ';' would split an argument in two")
  endif()
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  set(name "")
  set(n 0)
  foreach(line IN LISTS lines)
    math(EXPR n "${n} + 1")
    if(line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(line MATCHES "^([a-z0-9-]+) *\\| *([^|]*[^| ]|) *\\| *(.*[^ ]|)[ ]*$")
      set(name "${CMAKE_MATCH_1}")
      set(verdict "${CMAKE_MATCH_2}")
      set(levels "${CMAKE_MATCH_3}")
      if(NOT verdict MATCHES "^(ok|(refused|stops|rejected|unchecked):.+)$")
        message(FATAL_ERROR "${file}:${n}: ${name}: no such verdict: ${verdict}")
      endif()
      if(name IN_LIST names)
        message(FATAL_ERROR "${file}:${n}: the row ${name} is there twice")
      endif()
      list(APPEND names "${name}")
      set(${prefix}_${name}_verdict "${verdict}" PARENT_SCOPE)
      set(${prefix}_${name}_levels "${levels}" PARENT_SCOPE)
      set(args_${name} "")
    elseif(line MATCHES "^[ \t]+([^ \t].*)$" AND NOT name STREQUAL "")
      list(APPEND args_${name} "${CMAKE_MATCH_1}")
      set(${prefix}_${name}_args "${args_${name}}" PARENT_SCOPE)
    else()
      message(FATAL_ERROR "${file}:${n}: neither a row nor an indented "
        "argument of one: ${line}")
    endif()
  endforeach()
  set(${prefix}_names "${names}" PARENT_SCOPE)
endfunction()
