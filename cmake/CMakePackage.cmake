# The CMake package files of an installed tree: vornix::vornix is the
# modern calls on every platform; vornix::legacy the three legacy calls
# where the tree has them. CMAKE_DIR is where they go under the prefix;
# LEGACY_IN_MODERN says libvornix.so itself answers the legacy calls.
include(CMakePackageConfigHelpers)
function(vornix_install_cmake_package cmake_dir legacy_in_modern)
  set(VORNIX_LEGACY_IN_MODERN ${legacy_in_modern})
  install(EXPORT vornixTargets NAMESPACE vornix:: DESTINATION ${cmake_dir} COMPONENT Development)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vornixConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/vornixConfig.cmake INSTALL_DESTINATION ${cmake_dir})
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vornixConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vornixConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/vornixConfigVersion.cmake
    DESTINATION ${cmake_dir} COMPONENT Development)
endfunction()
