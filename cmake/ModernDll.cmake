# vornix_modern.dll: the modern calls (the end of vornix/vornix.h) with the
# decoded view behind them, for today's 32- and 64-bit Windows programs. A
# hosted DLL with its C++ runtime linked in; VORNIX.dll stays as it is.
# Import libraries: libvornix_modern.dll.a (MinGW, from ld) and
# vornix_modern.lib (MSVC-style linkers, from llvm-dlltool).
# The 32-bit build also makes the 64-bit DLL, in win64/, and packs both.
add_library(vornix_modern SHARED src/api/describe.cpp src/api/feature.cpp
  src/api/vornix_modern.def)
# find_package(vornix) names it vornix::vornix, as libvornix.so is on Linux.
set_target_properties(vornix_modern PROPERTIES PREFIX "" IMPORT_PREFIX "lib" IMPORT_SUFFIX ".dll.a" EXPORT_NAME vornix)
target_include_directories(vornix_modern PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
                                                $<INSTALL_INTERFACE:include>)
target_link_libraries(vornix_modern PRIVATE vornix_core vornix_decode vornix_recorded vornix_describe)
target_link_options(vornix_modern PRIVATE -static -static-libgcc -static-libstdc++)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_machine i386:x86-64)
else()
  set(_machine i386)
endif()
find_program(VORNIX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14 REQUIRED)
add_custom_command(TARGET vornix_modern POST_BUILD
  COMMAND ${VORNIX_LLVM_DLLTOOL} -m ${_machine} -d ${PROJECT_SOURCE_DIR}/src/api/vornix_modern.def
          -D vornix_modern.dll -l vornix_modern.lib
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
# Stripped where it is built, so that every copy of it is: the static C++
# runtime's DWARF is some 20 MB of the 64-bit DLL's 23. The debug
# information stays in the build folder, beside the DLL, where gdb finds it
# by the debug link; the zip leaves it out.
add_custom_command(TARGET vornix_modern POST_BUILD
  COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:vornix_modern> $<TARGET_FILE:vornix_modern>.debug
  COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=$<TARGET_FILE:vornix_modern>.debug
          $<TARGET_FILE:vornix_modern>
  VERBATIM)

# A program of the modern calls, for the tests.
add_executable(modern_calls examples/modern_calls/main.c)
target_link_libraries(modern_calls PRIVATE vornix_modern)
target_link_options(modern_calls PRIVATE -static)

# Installed as a tree of its own: the DLL, both import libraries, a
# pkg-config file that finds the prefix from its own folder and the CMake
# package files. The win32 build packs the 64-bit one's tree as x64/.
install(TARGETS vornix_modern EXPORT vornixTargets
  RUNTIME DESTINATION bin COMPONENT Runtime ARCHIVE DESTINATION lib COMPONENT Development)
install(FILES ${CMAKE_BINARY_DIR}/vornix_modern.lib DESTINATION lib COMPONENT Development)
set(VORNIX_MODERN_PC_PREFIX "\${pcfiledir}/../..")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vornix_modern.pc.in ${CMAKE_BINARY_DIR}/pc/vornix_modern.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/pc/vornix_modern.pc DESTINATION lib/pkgconfig COMPONENT Development)

if(VORNIX_MODERN_ONLY)
  # No VORNIX.dll, so no vornix::legacy; the header for its own tree.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/vornix DESTINATION include COMPONENT Development
          PATTERN decoded.hpp EXCLUDE)
  include(${PROJECT_SOURCE_DIR}/cmake/CMakePackage.cmake)
  vornix_install_cmake_package(lib/cmake/vornix OFF)
  return()
endif()

# The 64-bit DLL and its program, from the same sources, and its installed
# tree in win64/stage.
include(ExternalProject)
set(_modern64_tests)
if(VORNIX_BUILD_TESTS)
  set(_modern64_tests fault_guard_tests vornix_modern_faulting modern_host_cases)
endif()
ExternalProject_Add(vornix_modern64
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${CMAKE_BINARY_DIR}/win64
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-x86_64.cmake
             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DVORNIX_BUILD_TESTS=${VORNIX_BUILD_TESTS}
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target vornix_modern modern_calls
                ${_modern64_tests}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR> --prefix <BINARY_DIR>/stage
  BUILD_BYPRODUCTS ${CMAKE_BINARY_DIR}/win64/vornix_modern.dll ${CMAKE_BINARY_DIR}/win64/modern_calls.exe
                   ${CMAKE_BINARY_DIR}/win64/fault_guard_tests.exe ${CMAKE_BINARY_DIR}/win64/vornix_modern_faulting.dll
                   ${CMAKE_BINARY_DIR}/win64/modern_host_cases.exe)
set(VORNIX_MODERN64_DIR ${CMAKE_BINARY_DIR}/win64)

# The zip: the 32-bit files beside VORNIX.dll's, the 64-bit tree under x64/.
install(DIRECTORY ${VORNIX_MODERN64_DIR}/stage/bin DESTINATION x64 COMPONENT Runtime)
install(DIRECTORY ${VORNIX_MODERN64_DIR}/stage/include ${VORNIX_MODERN64_DIR}/stage/lib DESTINATION x64
        COMPONENT Development)
