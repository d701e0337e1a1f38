# The project's build trees in order, for the workflow presets "test",
# "release" and "web" (cmake --workflow --preset test). Each tree in
# ORVANTA_TREES is configured and built from the configure and build presets
# of its name, one after the other: the Windows tree first, then the native
# tree, then the web tree, then the integration stage, each reading what an
# earlier one built from that tree's artifacts.cmake (cmake/Artifacts.cmake).
# Each name in ORVANTA_TREE_TESTS is the test preset of a tree, run as one
# test here, in the same order: a tree's tests need no later tree.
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
set(previous)
foreach(suite IN LISTS ORVANTA_TREE_TESTS)
  add_test(NAME ${suite} COMMAND "${CMAKE_CTEST_COMMAND}" --preset ${suite} WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}")
  if(previous)
    set_tests_properties(${suite} PROPERTIES DEPENDS ${previous})
  endif()
  set(previous ${suite})
endforeach()
