# cmake -DSTUB=<the stub the Windows tree built> -DRELEASED=<skinpack/stub/released> -DVERSION=<this version>
#       -P released_stub_test.cmake
#
# The stub the Windows tree builds is the stub released as this version, byte
# for byte: a change to the installer needs a new version and a new stub,
# added beside the others, so that every skinpack after it still verifies
# the installers of every release. Every stub in the folder is listed in
# versions.txt, and every listed one is there.
cmake_minimum_required(VERSION 3.25)

set(list "${RELEASED}/versions.txt")
file(STRINGS "${list}" lines REGEX "^[0-9]")
set(listed)
foreach(line IN LISTS lines)
  string(REGEX REPLACE " .*" "" version "${line}")
  list(APPEND listed "${version}")
  if(NOT EXISTS "${RELEASED}/${version}.exe")
    message(FATAL_ERROR "${list} lists ${version}, but ${RELEASED}/${version}.exe is missing")
  endif()
endforeach()
file(GLOB stubs RELATIVE "${RELEASED}" "${RELEASED}/*.exe")
foreach(stub IN LISTS stubs)
  string(REGEX REPLACE "\\.exe$" "" version "${stub}")
  if(NOT version IN_LIST listed)
    message(FATAL_ERROR "${RELEASED}/${stub} is not listed in ${list}: add the line \"${version} <its SHA-256>\"")
  endif()
endforeach()

if(NOT VERSION IN_LIST listed)
  message(FATAL_ERROR "version ${VERSION} has no released stub: copy the stub the Windows tree builds (${STUB}) to "
    "${RELEASED}/${VERSION}.exe and list it in ${list} with its SHA-256")
endif()
file(SHA256 "${STUB}" built)
file(SHA256 "${RELEASED}/${VERSION}.exe" released)
if(NOT built STREQUAL released)
  message(FATAL_ERROR "the stub the Windows tree builds (${STUB}, SHA-256 ${built}) is not the stub released as "
    "${VERSION} (${RELEASED}/${VERSION}.exe, SHA-256 ${released}): the installer changed, so it is a new version. "
    "Raise the version in CMakeLists.txt, then add the built stub as ${RELEASED}/<new version>.exe and list it in "
    "${list}; never replace a released stub")
endif()
message(STATUS "the stub the Windows tree builds is the one released as ${VERSION}; ${listed} all listed and present")
