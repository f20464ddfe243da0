# The version header, from the one version of the project: project(orvikEQ VERSION ...) in the
# top-level CMakeLists.txt. A project that builds the sources on its own (the fuzzer) reads it
# from there.
if(NOT DEFINED orvikEQ_VERSION)
  file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt" orvik_project_line REGEX "^project\\(orvikEQ VERSION ")
  if(NOT orvik_project_line MATCHES "VERSION (([0-9]+)\\.([0-9]+)\\.([0-9]+))")
    message(FATAL_ERROR "no version in the top-level project()")
  endif()
  set(orvikEQ_VERSION ${CMAKE_MATCH_1})
  set(orvikEQ_VERSION_MAJOR ${CMAKE_MATCH_2})
  set(orvikEQ_VERSION_MINOR ${CMAKE_MATCH_3})
  set(orvikEQ_VERSION_PATCH ${CMAKE_MATCH_4})
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/version.h.in" "${CMAKE_BINARY_DIR}/generated/orvik_version.h" @ONLY)
add_library(orvik_version INTERFACE)
target_include_directories(orvik_version INTERFACE "${CMAKE_BINARY_DIR}/generated")
