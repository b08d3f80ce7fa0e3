# Read by CMake after its compiler defaults (CMAKE_USER_MAKE_RULES_OVERRIDE): the first values of
# the flags of a new build folder.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
endif()
