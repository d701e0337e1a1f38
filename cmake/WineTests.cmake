# Wine for the tests of the Windows tree and of the integration stage: a
# fresh 32-bit prefix (fixture and lock wine_prefix) and a fresh 64-bit one
# (wine_prefix_wow64), where the 32-bit programs run under WoW64 as on nearly
# every user's machine, each with a tiny disk (fixture tiny_disk_<kind>), all
# under this tree's build folder.
#
# Sets ORVANTA_TEST_HARNESS_DIR, the folder of the Windows tree's test
# programs that this tree's tests run (the integration stage copies them
# into its own folder at build time, so that what they write stays in this
# tree), and ORVANTA_WINE_ENV_win32 and ORVANTA_WINE_ENV_wow64, the
# environment of a test that runs in each prefix.

if(ORVANTA_TREE STREQUAL "integration")
  set(ORVANTA_TEST_HARNESS_DIR "${PROJECT_BINARY_DIR}/harness")
  add_custom_target(test_harness ALL
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${ORVANTA_HARNESS_DIR}" "${ORVANTA_TEST_HARNESS_DIR}"
    COMMENT "Copying the Windows tree's test programs"
    VERBATIM)
else()
  set(ORVANTA_TEST_HARNESS_DIR "${ORVANTA_HARNESS_DIR}")
endif()

# Wine's environment on this machine, as scripts/wine-env.sh gives it to every
# script that runs Wine (where 32-bit programs run through qemu, the library
# that stands in for Wine's preloader).
execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/wine-env.sh"
  OUTPUT_VARIABLE wine_environment OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" wine_environment "${wine_environment}")

foreach(kind IN ITEMS win32 wow64)
  if(kind STREQUAL "win32")
    set(arch win32)
    set(windows 32-bit)
    set(fixture wine_prefix)
    set(prefix "${PROJECT_BINARY_DIR}/wine-prefix")
  else()
    set(arch win64)
    set(windows 64-bit)
    set(fixture wine_prefix_wow64)
    set(prefix "${PROJECT_BINARY_DIR}/wine-prefix-wow64")
  endif()
  set(tiny_disk "${prefix}-tiny-disk")
  set(ORVANTA_WINE_ENV_${kind} "WINEPREFIX=${prefix}" "WINEDEBUG=-all" "WINEARCH=${arch}"
    "ORVANTA_E2E_WINDOWS=${windows}" ${wine_environment})

  add_test(NAME wine.${kind}.prefix.start
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh" start "${prefix}" "${ORVANTA_TEST_HARNESS_DIR}" ${arch})
  add_test(NAME wine.${kind}.prefix.stop COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/wine-prefix.sh" stop "${prefix}")
  set_tests_properties(wine.${kind}.prefix.start PROPERTIES FIXTURES_SETUP ${fixture} TIMEOUT 1800)
  set_tests_properties(wine.${kind}.prefix.stop PROPERTIES FIXTURES_CLEANUP ${fixture})

  add_test(NAME tiny_disk.${kind}.mount
    COMMAND bash "${PROJECT_SOURCE_DIR}/tests/installer/tiny_disk.sh" mount "${prefix}" "${tiny_disk}")
  add_test(NAME tiny_disk.${kind}.unmount
    COMMAND bash "${PROJECT_SOURCE_DIR}/tests/installer/tiny_disk.sh" unmount "${prefix}" "${tiny_disk}")
  set_tests_properties(tiny_disk.${kind}.mount PROPERTIES
    FIXTURES_SETUP tiny_disk_${kind} FIXTURES_REQUIRED ${fixture} RESOURCE_LOCK ${fixture})
  set_tests_properties(tiny_disk.${kind}.unmount PROPERTIES FIXTURES_CLEANUP tiny_disk_${kind})
endforeach()

# orvanta_add_wine_test(<name> <kind: win32|wow64> COMMAND ...)
# A test that runs in the prefix of its kind, holding it alone; a line
# "Test failed" fails it.
function(orvanta_add_wine_test name kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT" "COMMAND;FIXTURES")
  if(kind STREQUAL "win32")
    set(fixture wine_prefix)
  else()
    set(fixture wine_prefix_wow64)
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  add_test(NAME ${name} COMMAND ${arg_COMMAND})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${ORVANTA_WINE_ENV_${kind}}"
    FIXTURES_REQUIRED "${fixture};${arg_FIXTURES}"
    RESOURCE_LOCK ${fixture}
    TIMEOUT ${arg_TIMEOUT}
    FAIL_REGULAR_EXPRESSION "Test failed")
endfunction()
