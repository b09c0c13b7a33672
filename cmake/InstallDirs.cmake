# Debian keeps libraries in the multiarch folder under any prefix; its linker,
# pkg-config and CMake all search there. GNUInstallDirs does so for /usr
# alone, so the choice is made here, before anything includes it (GoogleTest
# does). -DCMAKE_INSTALL_LIBDIR=... still decides.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR}
   AND EXISTS "/etc/debian_version")
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (LIBDIR)")
endif()
include(GNUInstallDirs)
