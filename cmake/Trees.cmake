# The project's build trees in order, for the presets "test" and "release"
# (cmake --workflow --preset test). Each tree in ORVANTA_TREES is configured
# and built from the configure and build presets of its name, one after the
# other: the Windows tree comes first, since the native skinpack carries the
# installer stub that the Windows tree builds, and the presets pass each tree
# the paths it needs from the others. Each name in ORVANTA_TREE_TESTS is the
# test preset of a tree, run as one test here.
set(ORVANTA_TREES "" CACHE STRING "Configure presets of the trees to build, in order")
set(ORVANTA_TREE_TESTS "" CACHE STRING "Test presets to run, in order")

set(previous)
foreach(tree IN LISTS ORVANTA_TREES)
  # Each tree is built by a make of its own, with the job count of its preset.
  add_custom_target(${tree} ALL
    COMMAND "${CMAKE_COMMAND}" -E env --unset=MAKEFLAGS --unset=MAKELEVEL --unset=MFLAGS "${CMAKE_COMMAND}" --preset ${tree}
    COMMAND "${CMAKE_COMMAND}" -E env --unset=MAKEFLAGS --unset=MAKELEVEL --unset=MFLAGS "${CMAKE_COMMAND}" --build --preset ${tree}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "The ${tree} tree"
    USES_TERMINAL VERBATIM)
  if(previous)
    add_dependencies(${tree} ${previous})
  endif()
  set(previous ${tree})
endforeach()

enable_testing()
foreach(suite IN LISTS ORVANTA_TREE_TESTS)
  add_test(NAME ${suite} COMMAND "${CMAKE_CTEST_COMMAND}" --preset ${suite} WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
endforeach()
