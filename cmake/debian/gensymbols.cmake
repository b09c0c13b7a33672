# Run by cpack before it packages: libvornix1's symbols file from the staged
# library itself (dpkg-gensymbols), so that it lists every export. The
# template holds the header and the version each older symbol came with; a
# symbol it lacks gets this version; one it has that is gone fails.
file(GLOB_RECURSE _libs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/libvornix.so.${CPACK_VORNIX_SOVERSION}")
if(NOT _libs)
  message(FATAL_ERROR "no staged libvornix.so.${CPACK_VORNIX_SOVERSION} under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
list(GET _libs 0 _lib)
# The package's tree: the folder above usr/.
string(REGEX REPLACE "/usr/.*$" "" _root "${_lib}")
find_program(_gensymbols dpkg-gensymbols REQUIRED)
execute_process(
  COMMAND ${_gensymbols} -p${CPACK_VORNIX_RUNTIME_PACKAGE} -v${CPACK_PACKAGE_VERSION} -P${_root}
          -I${CPACK_VORNIX_SYMBOLS_TEMPLATE} -O${CPACK_VORNIX_SYMBOLS} -c1
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "dpkg-gensymbols failed (${_result}): the exports and ${CPACK_VORNIX_SYMBOLS_TEMPLATE} disagree")
endif()
