# A sample output in the documentation is a copy of a committed output: each
# fenced block right after a line of its own
#
#   <!-- from measurements/DATE-MACHINE/FILE -->
#
# must be found, verbatim and whole, in that file (named from ROOT). A block
# that differs, a file that is missing and a marker with no block after it
# are each named; the run fails if any is, or if the documents hold no
# marker at all.
#
#   cmake -DROOT=dir [-DDOCS=a.md;b.md] -P samples_test.cmake
#
# DOCS, named from ROOT, are README.md, MEASUREMENTS.md and docs/*.md unless
# given.
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(NOT DEFINED DOCS)
  file(GLOB DOCS RELATIVE "${ROOT}" "${ROOT}/docs/*.md")
  list(PREPEND DOCS README.md MEASUREMENTS.md)
endif()
# The marker starts a line; one quoted inside a sentence is no marker.
set(marker "\n<!-- from ")
set(blocks 0)
set(wrong 0)
foreach(doc IN LISTS DOCS)
  # a checkout with CRLF line ends compares as one with LF
  file(READ "${ROOT}/${doc}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(PREPEND text "\n")
  while(1)
    string(FIND "${text}" "${marker}" at)
    if(at EQUAL -1)
      break()
    endif()
    math(EXPR blocks "${blocks} + 1")
    string(LENGTH "${marker}" skip)
    math(EXPR at "${at} + ${skip}")
    string(SUBSTRING "${text}" ${at} -1 text)
    string(FIND "${text}" " -->\n" end)
    if(end EQUAL -1)
      message("${doc}: a marker that is never closed")
      math(EXPR wrong "${wrong} + 1")
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${end} source)
    math(EXPR end "${end} + 5")
    string(SUBSTRING "${text}" ${end} -1 text)
    # The block opens on the marker's next line and closes on a line of its
    # own; what lies between, with its last line end, is the copy.
    string(FIND "${text}" "\n```\n" close)
    if(NOT text MATCHES "^```[a-z]*\n" OR close EQUAL -1)
      message("${doc}: the marker of ${source} has no fenced block on the next line")
      math(EXPR wrong "${wrong} + 1")
      continue()
    endif()
    string(LENGTH "${CMAKE_MATCH_0}" open)
    math(EXPR length "${close} + 1 - ${open}")
    string(SUBSTRING "${text}" ${open} ${length} copy)
    math(EXPR close "${close} + 5")
    string(SUBSTRING "${text}" ${close} -1 text)
    if(NOT EXISTS "${ROOT}/${source}" OR IS_DIRECTORY "${ROOT}/${source}")
      message("${doc}: ${source} is no committed file")
      math(EXPR wrong "${wrong} + 1")
      continue()
    endif()
    # whole lines: the copy starts where a line of the file starts
    file(READ "${ROOT}/${source}" original)
    string(REPLACE "\r\n" "\n" original "${original}")
    string(FIND "\n${original}" "\n${copy}" found)
    if(found EQUAL -1)
      string(REGEX REPLACE "\n.*" "" first "${copy}")
      message("${doc}: the block from ${source} that starts\n  ${first}\nis not found verbatim in that file")
      math(EXPR wrong "${wrong} + 1")
    endif()
  endwhile()
endforeach()
if(blocks EQUAL 0)
  message(FATAL_ERROR "no sample block marked in ${DOCS}")
endif()
if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} of ${blocks} sample blocks differ from their files")
endif()
message("${blocks} sample blocks found verbatim in their files")
