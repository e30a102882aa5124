# Loaded by project() (CMAKE_USER_MAKE_RULES_OVERRIDE_CXX) after the
# compiler's own defaults and before they are written to a new cache: the
# place to change what a build type means when nobody said otherwise.
#
# Release is -O2 here, not the -O3 that CMake appends by default; whatever a
# toolchain file put before it stays. A value the user gives for
# CMAKE_CXX_FLAGS_RELEASE (command line, preset, an existing cache) never
# passes through here and is kept as given.
string(REGEX REPLACE "(^| )-O3 -DNDEBUG$" "\\1-O2 -DNDEBUG"
  CMAKE_CXX_FLAGS_RELEASE_INIT "${CMAKE_CXX_FLAGS_RELEASE_INIT}")

# A rules file of the user's own still runs, after this one.
if(OPCOST_USER_RULES_OVERRIDE_CXX)
  include("${OPCOST_USER_RULES_OVERRIDE_CXX}")
endif()
