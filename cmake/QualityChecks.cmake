# Formatting, clang-tidy and cppcheck, each as a test. The native tree checks
# the formatting of every source (and has the targets format-check and
# format-fix) and analyses the platform-free code; the Windows tree analyses
# the Windows code, read as the cross compiler reads it (its
# compile_commands.json: the platform's headers, each file's own
# definitions).
option(ORVANTA_QUALITY_CHECKS "Check formatting, clang-tidy and cppcheck as tests" OFF)
if(NOT ORVANTA_QUALITY_CHECKS)
  return()
endif()

find_program(CLANG_TIDY_EXE NAMES clang-tidy REQUIRED)
find_program(CPPCHECK_EXE NAMES cppcheck REQUIRED)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(WIN32)
  # The installer, which runs with administrator rights, its payload code, and
  # the programs of the tests, the demo and the install benchmark.
  # Windows-only sources elsewhere are named *_win32.cpp.
  set(windows_dirs installer payload harness tests/installer bench)
  set(windows_sources)
  set(windows_filters)
  foreach(dir IN LISTS windows_dirs)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND windows_sources ${found})
    list(APPEND windows_filters "--file-filter=${PROJECT_SOURCE_DIR}/${dir}/*")
  endforeach()
  file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/cli/*_win32.cpp")
  list(APPEND windows_sources ${found})
  list(APPEND windows_filters "--file-filter=${PROJECT_SOURCE_DIR}/tests/cli/*_win32.cpp")
  # clang-tidy takes the target from the compiler's name (i686-w64-mingw32-g++);
  # it does not know GCC's -Wno-format-truncation.
  add_test(NAME quality.windows.clang_tidy
    COMMAND "${CLANG_TIDY_EXE}" -p "${PROJECT_BINARY_DIR}" --quiet --extra-arg=-Wno-unknown-warning-option
      ${windows_sources})
  # cppcheck does not read the Windows headers: its windows library describes
  # the API, and MAX_PATH is given so that the path buffers have their size.
  add_test(NAME quality.windows.cppcheck
    COMMAND "${CPPCHECK_EXE}" --quiet --error-exitcode=1 "--project=${PROJECT_BINARY_DIR}/compile_commands.json"
      ${windows_filters} --platform=win32A --library=windows -DMAX_PATH=260
      --enable=warning,performance,portability --inline-suppr --suppress=missingIncludeSystem)
  return()
endif()

find_program(CLANG_FORMAT_EXE NAMES clang-format REQUIRED)

# The project's own sources, all of them for formatting: checked by the test
# and by the target format-check, put right by the target format-fix.
set(source_dirs installer payload skin_name harness bench skinpack web tests scripts/i386)
set(format_sources)
foreach(dir IN LISTS source_dirs)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS
    "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.h" "${PROJECT_SOURCE_DIR}/${dir}/*.c")
  list(APPEND format_sources ${found})
endforeach()
add_test(NAME quality.format COMMAND "${CLANG_FORMAT_EXE}" --dry-run -Werror ${format_sources})
add_custom_target(format-check
  COMMAND "${CLANG_FORMAT_EXE}" --dry-run -Werror ${format_sources}
  COMMENT "Checking the formatting of every source"
  VERBATIM)
add_custom_target(format-fix
  COMMAND "${CLANG_FORMAT_EXE}" -i ${format_sources}
  COMMENT "Formatting every source"
  VERBATIM)

# The natively built code for the analysers.
set(native_sources)
foreach(dir IN ITEMS skin_name skinpack tests/support tests/skin_names tests/pack tests/file_io tests/cli)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
  list(APPEND native_sources ${found})
endforeach()
# Windows-only sources (named *_win32.cpp) are built by the cross build alone.
list(FILTER native_sources EXCLUDE REGEX "_win32\\.cpp$")
add_test(NAME quality.clang_tidy
  COMMAND "${CLANG_TIDY_EXE}" -p "${PROJECT_BINARY_DIR}" --quiet ${native_sources})
add_test(NAME quality.cppcheck
  COMMAND "${CPPCHECK_EXE}" --quiet --error-exitcode=1 --std=c++17 --language=c++
    --library=googletest --enable=warning,performance,portability --inline-suppr
    --suppress=missingIncludeSystem
    "-I${PROJECT_SOURCE_DIR}/skin_name" "-I${PROJECT_SOURCE_DIR}/skinpack/pack"
    "-I${PROJECT_SOURCE_DIR}/skinpack/file_io" "-I${PROJECT_SOURCE_DIR}/skinpack/cli"
    "-I${PROJECT_SOURCE_DIR}/skinpack/stub" "-I${PROJECT_SOURCE_DIR}/tests/support"
    ${native_sources}
    # The WebAssembly binding, which only Emscripten compiles (clang-tidy
    # would need its headers too).
    "${PROJECT_SOURCE_DIR}/web/binding.cpp")
