# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack on the staged files before it builds the Debian package: the
# binaries are stripped, the manual page is compressed and the change log
# added, as Debian's own packages have them. A plain `cmake --install` keeps
# its files as they are.

cmake_policy(VERSION 3.25)

set(_root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${_root}/bin")
  message(FATAL_ERROR "No staged program under ${_root}")
endif()

find_program(_gzip gzip REQUIRED)
find_program(_date date REQUIRED)
find_program(_strip strip REQUIRED)

# As Debian's own packages strip them: the symbol tables and the notes no
# program reads at run time.
file(GLOB _programs "${_root}/bin/*")
file(GLOB_RECURSE _modules "${_root}/lib/*.so")
function(tollisk_strip binary)
  execute_process(COMMAND ${_strip} --remove-section=.comment --remove-section=.note ${ARGN} "${binary}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "strip ${binary} failed")
  endif()
endfunction()
foreach(binary ${_programs})
  tollisk_strip("${binary}")
endforeach()
foreach(module ${_modules})
  tollisk_strip("${module}" --strip-unneeded)
endforeach()

# gzip -n: no name and time stamp, so the package is the same from build to build.
file(GLOB _pages "${_root}/${CPACK_TOLLISK_MANDIR}/man*/*.[0-9]")
foreach(page ${_pages})
  execute_process(COMMAND ${_gzip} -9nf "${page}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${page} failed")
  endif()
endforeach()

execute_process(COMMAND ${_date} -u -R -d "${CPACK_TOLLISK_RELEASE_DATE} 12:00:00"
  OUTPUT_VARIABLE _when OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Cannot read the release date ${CPACK_TOLLISK_RELEASE_DATE}")
endif()
set(_changelog "${_root}/${CPACK_TOLLISK_DOCDIR}/changelog")
file(WRITE "${_changelog}"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) stable; urgency=medium\n\n"
  "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${_when}\n")
execute_process(COMMAND ${_gzip} -9nf "${_changelog}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${_changelog} failed")
endif()
