# Header-only libraries and GoogleTest, for every target.
#
# The Windows cross compiler must not search the host's include folder, so
# the header-only libraries get a folder of their own in the build tree.
set(_hosted_headers "${CMAKE_BINARY_DIR}/third_party/include")
foreach(_dir CLI nlohmann)
  if(NOT EXISTS "/usr/include/${_dir}")
    message(FATAL_ERROR "/usr/include/${_dir} is missing: install libcli11-dev and nlohmann-json3-dev")
  endif()
  file(COPY "/usr/include/${_dir}" DESTINATION "${_hosted_headers}")
endforeach()

add_library(vornix_cli11 INTERFACE)
target_include_directories(vornix_cli11 SYSTEM INTERFACE "${_hosted_headers}")
add_library(vornix_json INTERFACE)
target_include_directories(vornix_json SYSTEM INTERFACE "${_hosted_headers}")

if(VORNIX_BUILD_TESTS)
  # Debian's googletest package ships the sources; one build serves all targets.
  set(VORNIX_GOOGLETEST_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory("${VORNIX_GOOGLETEST_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
