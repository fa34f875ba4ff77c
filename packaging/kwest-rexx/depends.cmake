# Included by cpack (CPACK_PROJECT_CONFIG_FILE), with KWEST_REXX_LIBRARY set
# to the built function library: the REXX package's dependencies on the
# libraries that it links, as dpkg-shlibdeps finds them. CPack can find them
# itself, but then it also writes maintainer scripts that call ldconfig,
# which the package's trigger does instead.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT KWEST_REXX_DEPENDS)
  set(work ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/kwest-rexx-shlibdeps)
  file(REMOVE_RECURSE ${work})
  file(WRITE ${work}/debian/control "")
  execute_process(
    COMMAND dpkg-shlibdeps -O ${KWEST_REXX_LIBRARY}
    WORKING_DIRECTORY ${work}
    RESULT_VARIABLE status
    OUTPUT_VARIABLE found
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT found MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps found no dependencies of ${KWEST_REXX_LIBRARY}: ${errors}")
  endif()
  set(KWEST_REXX_DEPENDS "${CMAKE_MATCH_1}")
  set(CPACK_DEBIAN_REXX_PACKAGE_DEPENDS "${CPACK_DEBIAN_REXX_PACKAGE_DEPENDS}, ${KWEST_REXX_DEPENDS}")
endif()
