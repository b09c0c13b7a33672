# Installing and packaging: the header, the library, the command, CMake and
# pkg-config files, the licence and the man page; Debian packages (cpack -G
# DEB) on Linux, the zip on Windows.
#
# Components: Runtime (the shared library), Development (header, linker name,
# CMake and pkg-config files) and Tool (the command and its man page). They
# become libvornix1, libvornix-dev and vornix, as Debian splits a library.

# The library folder was chosen in cmake/InstallDirs.cmake, before anything
# else included GNUInstallDirs.
include(GNUInstallDirs)

set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/vornix)
set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(TARGETS vornix EXPORT vornixTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(TARGETS vornix_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tool)
if(WIN32)
  # The DLL carries no decoded view.
  install(DIRECTORY include/vornix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
          PATTERN decoded.hpp EXCLUDE)
else()
  install(DIRECTORY include/vornix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
endif()
include(cmake/CMakePackage.cmake)
if(WIN32)
  vornix_install_cmake_package(${_cmake_dir} OFF)
else()
  vornix_install_cmake_package(${_cmake_dir} ON)
endif()

# pkg-config. The zip is meant to be unpacked anywhere, so its .pc finds the
# prefix from its own folder. Everywhere else the paths are absolute, as
# Debian's are, so that pkgconf recognises the system folders and leaves them
# out; the prefix is the one installed to (cpack's /usr, or --prefix), so the
# file is written at install time.
foreach(_kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kind}}")
    set(VORNIX_PC_${_kind} "${CMAKE_INSTALL_${_kind}}")
  else()
    set(VORNIX_PC_${_kind} "\${prefix}/${CMAKE_INSTALL_${_kind}}")
  endif()
endforeach()
# VORNIX.lib on Windows: MinGW's ld finds NAME.lib for -lNAME, in the case
# the file has.
if(WIN32)
  set(VORNIX_PC_LIBRARY VORNIX)
else()
  set(VORNIX_PC_LIBRARY vornix)
endif()
if(WIN32)
  file(RELATIVE_PATH _up "/root/${_pc_dir}" "/root")
  string(REGEX REPLACE "/$" "" _up "${_up}")
  set(VORNIX_PC_PREFIX "\${pcfiledir}/${_up}")
  configure_file(cmake/vornix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vornix.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vornix.pc DESTINATION ${_pc_dir} COMPONENT Development)
else()
  set(VORNIX_PC_PREFIX "@VORNIX_PC_PREFIX@")  # kept for the install step
  set(_pc_dest "${_pc_dir}")
  if(NOT IS_ABSOLUTE "${_pc_dest}")
    set(_pc_dest "\${CMAKE_INSTALL_PREFIX}/${_pc_dir}")
  endif()
  configure_file(cmake/vornix.pc.in ${CMAKE_CURRENT_BINARY_DIR}/vornix.pc.in @ONLY)
  install(CODE "
    set(VORNIX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${CMAKE_CURRENT_BINARY_DIR}/vornix.pc.in\" \"${CMAKE_CURRENT_BINARY_DIR}/installed/vornix.pc\" @ONLY)
    file(INSTALL DESTINATION \"${_pc_dest}\" TYPE FILE
         FILES \"${CMAKE_CURRENT_BINARY_DIR}/installed/vornix.pc\")" COMPONENT Development)
endif()

# ---- Windows: the zip with the DLL, its import library and .def, the header,
# the command, the licence and a read-me, both with CRLF line ends.
if(WIN32)
  # ld's import library has neither the stdcall decorations (--kill-at) nor
  # the marker that MSVC-style linkers want under /SAFESEH; llvm-dlltool's
  # has both, and names its members after the DLL, not the build folder.
  find_program(VORNIX_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-16 llvm-dlltool-15 llvm-dlltool-14 REQUIRED)
  add_custom_command(TARGET vornix POST_BUILD
    COMMAND ${VORNIX_LLVM_DLLTOOL} -m i386 -k -d ${PROJECT_SOURCE_DIR}/src/api/vornix.def -D VORNIX.dll
            -l $<TARGET_LINKER_FILE:vornix>
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)

  configure_file(docs/README-windows.txt ${CMAKE_CURRENT_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt
    DESTINATION . COMPONENT Runtime)
  install(FILES src/api/vornix.def DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME VORNIX.def COMPONENT Development)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "VORNIX-${PROJECT_VERSION}-win32")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

# ---- Linux: the man page, the copyright and changelog files, Debian packages.
set(_deb_runtime libvornix${PROJECT_VERSION_MAJOR})
set(_deb_dev libvornix-dev)
set(_deb_tool vornix)
set(_deb_python python3-vornix)
# The Debian revision: the first packaging of this upstream version.
set(VORNIX_DEBIAN_REVISION 1)
set(VORNIX_MAINTAINER "the VORNIX authors <${VORNIX_CONTACT}>")

# vornix(1) from the command's own --help and --version, so it cannot drift.
find_program(VORNIX_HELP2MAN help2man)
find_program(VORNIX_GZIP gzip)
if(VORNIX_HELP2MAN AND VORNIX_GZIP)
  add_custom_command(OUTPUT vornix.1 vornix.1.gz
    COMMAND ${VORNIX_HELP2MAN} --no-info --no-discard-stderr --section=1
            "--name=which x86 processor this is, from the processor itself"
            --include=${PROJECT_SOURCE_DIR}/tools/vornix/vornix.h2m
            --output=vornix.1 $<TARGET_FILE:vornix_tool>
    COMMAND ${VORNIX_GZIP} -9nf -k vornix.1
    DEPENDS vornix_tool ${PROJECT_SOURCE_DIR}/tools/vornix/vornix.h2m
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  add_custom_target(vornix_man ALL DEPENDS vornix.1 vornix.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vornix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tool)
else()
  message(STATUS "help2man or gzip not found: no man page")
endif()

# The JSON's schema, for those who check what they read against it.
install(FILES docs/vornix.schema.json DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/vornix COMPONENT Tool)
# bash completion, where bash-completion looks for it on demand.
install(FILES tools/vornix/vornix.bash DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
        RENAME vornix COMPONENT Tool)

# Debian's machine-readable copyright file, with the licence text of LICENSE.
file(READ LICENSE _license)
string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" _license_body "${_license}")
string(REGEX REPLACE "\n+$" "" _license_body "${_license_body}")
string(REPLACE "\n\n" "\n.\n" _license_body "${_license_body}")
string(REPLACE "\n" "\n " _license_body "${_license_body}")
string(REGEX MATCH "Copyright \\(c\\) ([0-9]+) ([^\n]*)" _ "${_license}")
set(VORNIX_COPYRIGHT_LINE "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
set(VORNIX_LICENSE_TEXT " ${_license_body}")
configure_file(cmake/debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright @ONLY)
configure_file(cmake/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
configure_file(cmake/debian/triggers.in ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers @ONLY)
# The symbols file is made from the staged library when cpack runs
# (cmake/debian/gensymbols.cmake); this template gives the header and the
# version that brought each older export.
configure_file(cmake/debian/symbols.in ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols.template @ONLY)
set(CPACK_VORNIX_SOVERSION ${PROJECT_VERSION_MAJOR})
set(CPACK_VORNIX_RUNTIME_PACKAGE ${_deb_runtime})
set(CPACK_VORNIX_SYMBOLS_TEMPLATE ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols.template)
set(CPACK_VORNIX_SYMBOLS ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/gensymbols.cmake)
if(VORNIX_GZIP)
  add_custom_command(OUTPUT debian/changelog.gz
    COMMAND ${VORNIX_GZIP} -9nf -k debian/changelog
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
  add_custom_target(vornix_debian_changelog ALL DEPENDS debian/changelog.gz)
endif()
foreach(_component Runtime Development Tool Python)
  string(TOLOWER "${_component}" _lower)
  if(_component STREQUAL "Runtime")
    set(_package ${_deb_runtime})
  elseif(_component STREQUAL "Development")
    set(_package ${_deb_dev})
  elseif(_component STREQUAL "Python")
    set(_package ${_deb_python})
  else()
    set(_package ${_deb_tool})
  endif()
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package} COMPONENT ${_component})
  if(VORNIX_GZIP)
    # With a Debian revision the packaging's own changelog has Debian's name.
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz RENAME changelog.Debian.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${_package} COMPONENT ${_component})
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VORNIX_DEBIAN_REVISION})
set(CPACK_PACKAGE_VENDOR "the VORNIX authors")
set(CPACK_PACKAGE_CONTACT "${VORNIX_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Runtime Development Tool Python)
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VORNIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE vornix)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)  # only libvornix1 has a library
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

string(CONCAT _about "VORNIX identifies x86 processors from the processor itself: CPUID,\n"
           "the time-stamp counter, a guarded SSE trial and, on Cyrix parts, a\n"
           "configuration register. It decodes today's processors (signature,\n"
           "microarchitecture, each type of core, caches, TLBs, feature flags,\n"
           "topology, the clock) and still gives the legacy answer of its tables\n"
           "for eight makers, from the 386 and 486 to the Pentium 4 and Athlon.\n")

# The library and the command load zlib and liblzma at the first compressed
# dump, where shlibdeps cannot see them: named here, at the versions Debian's
# symbols files give for the functions they look up.
set(_compressors)
if(VORNIX_ZLIB_LINKS)
  list(APPEND _compressors "zlib1g (>= 1:1.1.4)")
endif()
if(VORNIX_LZMA_LINKS)
  list(APPEND _compressors "liblzma5 (>= 5.1.1alpha+20120614)")
endif()
list(JOIN _compressors ", " _compressors)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${_deb_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${_compressors}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_MULTIARCH same)
# ldconfig runs from the trigger alone. CPack writes a postinst and a postrm
# calling it unless the list names scripts of those names; named here but
# never made, they keep the package free of maintainer scripts, so removing
# it leaves nothing behind (a postrm alone keeps a removed package in "rc").
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers ${CMAKE_CURRENT_BINARY_DIR}/debian/symbols
  ${CMAKE_CURRENT_BINARY_DIR}/debian/none/postinst ${CMAKE_CURRENT_BINARY_DIR}/debian/none/postrm)
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION "x86 processor identification library\n" "${_about}"
  "\nThis package holds the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${_deb_dev})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_MULTIARCH same)
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "x86 processor identification library (development files)\n" "${_about}"
  "\nThis package holds the C header, the C++ header of the decoded view, the\n"
  "linker name and the CMake and pkg-config files.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${_deb_tool})
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${_compressors}")
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOL_PACKAGE_MULTIARCH foreign)
string(CONCAT CPACK_DEBIAN_TOOL_DESCRIPTION "tells which x86 processor this is and how the machine is built\n" "${_about}"
  "\nThis package holds the vornix command, used beside lscpu, lstopo and\n"
  "cpuid: a report of the processor and the machine, a table of every\n"
  "logical processor with its NUMA node, core, core type and caches, the\n"
  "feature flags this system lets a program use, and JSON for scripts. It\n"
  "dumps the CPUID leaves and replays recorded dumps, plain or compressed,\n"
  "thousands at a time as JSON Lines for a fleet's inventory. The package\n"
  "also holds the JSON schema and bash completion.")

# ---- the Python module: ctypes on libvornix.so.1, no compiled part.
# Its version from version.h; in the build tree a copy with the library
# beside it, so that PYTHONPATH=BUILD/python alone imports it.
set(_python_files ${PROJECT_SOURCE_DIR}/python/vornix/__init__.py ${PROJECT_SOURCE_DIR}/python/vornix/py.typed)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/python-version/_version.py
     CONTENT "__version__ = \"${PROJECT_VERSION}\"\n")
set(_python_tree ${CMAKE_CURRENT_BINARY_DIR}/python/vornix)
add_custom_command(OUTPUT ${_python_tree}/__init__.py ${_python_tree}/py.typed ${_python_tree}/_version.py
                          ${_python_tree}/libvornix.so.1
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_python_tree}
  COMMAND ${CMAKE_COMMAND} -E copy ${_python_files} ${CMAKE_CURRENT_BINARY_DIR}/python-version/_version.py ${_python_tree}
  COMMAND ${CMAKE_COMMAND} -E create_symlink ../../$<TARGET_SONAME_FILE_NAME:vornix> ${_python_tree}/libvornix.so.1
  DEPENDS ${_python_files} ${CMAKE_CURRENT_BINARY_DIR}/python-version/_version.py
  VERBATIM)
add_custom_target(vornix_python ALL DEPENDS ${_python_tree}/__init__.py)
add_dependencies(vornix_python vornix)
set(_python_install ${_python_files} ${CMAKE_CURRENT_BINARY_DIR}/python-version/_version.py)

# cmake --install: where the interpreter found here reads modules from under
# the prefix given, asked at install time, as the prefix may change then.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  install(CODE "
    execute_process(COMMAND \"${Python3_EXECUTABLE}\" \"${PROJECT_SOURCE_DIR}/cmake/python_site.py\" \"\${CMAKE_INSTALL_PREFIX}\"
                    OUTPUT_VARIABLE _site OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    file(INSTALL DESTINATION \"\${_site}/vornix\" TYPE FILE FILES ${_python_install})" COMPONENT PythonSite)
else()
  message(STATUS "no Python interpreter: cmake --install leaves the Python module out")
endif()

# python3-vornix: for every Python 3 Debian has (so of no architecture), in
# the folder they share, whatever interpreter the build found. Only cpack
# installs it, by its component.
install(FILES ${_python_install} DESTINATION lib/python3/dist-packages/vornix COMPONENT Python EXCLUDE_FROM_ALL)
set(CPACK_COMPONENT_PYTHON_DEPENDS Runtime)
set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME ${_deb_python})
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/cmake/debian/python3-vornix/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/python3-vornix/prerm)
string(CONCAT CPACK_DEBIAN_PYTHON_DESCRIPTION "x86 processor identification library (Python 3 module)\n" "${_about}"
  "\nThis package holds the Python 3 module vornix: describe() gives the decoded\n"
  "view as a dict, has() and feature() answer for a feature by name, and\n"
  "describe_file() reads a recorded dump.")

include(CPack)
