# What one build tree hands to the trees after it, through one file.
#
# The trees depend in one direction: the Windows tree (the installer, its
# stub, skinpack.exe) first, then the native tree (skinpack), then the web
# tree (the page and the npm package), then the integration stage (the tests
# that need several trees). Each tree writes artifacts.cmake into its build
# folder, naming its products by their real paths ($<TARGET_FILE:...>), and a
# later tree reads only that file: no tree knows another tree's folders.
#
#   orvanta_export_artifacts(<tree> <VARIABLE> <value> [<VARIABLE> <value> ...])
#     writes ${PROJECT_BINARY_DIR}/artifacts.cmake, setting each VARIABLE to
#     its value (generator expressions allowed), and ORVANTA_<TREE>_BUILD_DIR
#     to this build folder.
#
#   orvanta_import_artifacts(<tree> <why>)
#     reads the artifacts.cmake that ORVANTA_<TREE>_ARTIFACTS names (a cache
#     variable the presets set). A configure without it stops and says how
#     to build the trees in order.

function(orvanta_export_artifacts tree)
  string(TOUPPER "${tree}" upper)
  set(content "# The ${tree} tree's products, for the trees built after it. Generated: do not edit.\n")
  string(APPEND content "set(ORVANTA_${upper}_BUILD_DIR \"${PROJECT_BINARY_DIR}\")\n")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs variable value)
    string(APPEND content "set(${variable} \"${value}\")\n")
  endwhile()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/artifacts.cmake" CONTENT "${content}")
endfunction()

macro(orvanta_import_artifacts tree why)
  string(TOUPPER "${tree}" _orvanta_upper)
  set(ORVANTA_${_orvanta_upper}_ARTIFACTS "${ORVANTA_${_orvanta_upper}_ARTIFACTS}" CACHE FILEPATH
    "artifacts.cmake of the ${tree} tree: ${why}")
  if(NOT ORVANTA_${_orvanta_upper}_ARTIFACTS OR NOT EXISTS "${ORVANTA_${_orvanta_upper}_ARTIFACTS}")
    message(FATAL_ERROR "ORVANTA_${_orvanta_upper}_ARTIFACTS does not name the ${tree} tree's artifacts.cmake "
      "(\"${ORVANTA_${_orvanta_upper}_ARTIFACTS}\"): this tree needs ${why}. Configure the ${tree} tree first, then "
      "pass its file here, or build the trees in order with their presets:\n"
      "  cmake --workflow --preset test      (with the tests)\n"
      "  cmake --workflow --preset release   (without)\n"
      "or by hand:\n"
      "  -DORVANTA_${_orvanta_upper}_ARTIFACTS=<${tree} build>/artifacts.cmake")
  endif()
  include("${ORVANTA_${_orvanta_upper}_ARTIFACTS}")
  set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${ORVANTA_${_orvanta_upper}_ARTIFACTS}")
  unset(_orvanta_upper)
endmacro()
