# cmake -DSOURCE_DIR=<web/> -DCORE=<skinpack-core.js> -DLICENSE=<file> -DVERSION=<x.y.z>
#       -DSITE=<dir> -DNPM=<dir> -P assemble.cmake
# Puts the web page and the npm package together from the module's loader
# (CORE: the wasm inside, web/api.js appended) and the files in web/.
#   SITE: index.html, style.css, page.js, icon.svg, and skinpack-worker.js,
#         which holds the worker's code (the loader, then worker.js) as the
#         body of the function skinpackWorker: the page starts the worker
#         from that function's text, as a page opened from disk can.
#   NPM:  package.json, README.md, index.d.ts, LICENSE, and skinpack.js (the
#         loader), with fixed modes, ready for npm pack.
cmake_minimum_required(VERSION 3.25)

foreach(var IN ITEMS SOURCE_DIR CORE LICENSE VERSION SITE NPM)
  if(NOT ${var})
    message(FATAL_ERROR "assemble.cmake: ${var} is not set")
  endif()
endforeach()

set(plain_file OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Writes CONTENT to FILE only when it differs, with the plain file mode.
function(put file content)
  file(WRITE "${file}.new" "${content}")
  file(CHMOD "${file}.new" PERMISSIONS ${plain_file})
  file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.new")
  # COPY_FILE keeps the mode of a file it did not replace.
  file(CHMOD "${file}" PERMISSIONS ${plain_file})
endfunction()

function(put_copy from to)
  file(READ "${from}" content)
  put("${to}" "${content}")
endfunction()

function(put_with_version from to)
  file(READ "${from}" content)
  string(REPLACE "@VERSION@" "${VERSION}" content "${content}")
  put("${to}" "${content}")
endfunction()

file(MAKE_DIRECTORY "${SITE}" "${NPM}")
file(READ "${CORE}" core)

# ---- The site ----

put_with_version("${SOURCE_DIR}/index.html" "${SITE}/index.html")
foreach(name IN ITEMS style.css page.js icon.svg)
  put_copy("${SOURCE_DIR}/${name}" "${SITE}/${name}")
endforeach()
file(READ "${SOURCE_DIR}/worker.js" worker)
string(CONCAT worker_source
  "// skinpack ${VERSION}: the web page's worker, started by page.js from this function's text.\n"
  "// Generated from web/worker.js and the WebAssembly module's loader.\n"
  "function skinpackWorker() {\n${core}\n${worker}}\n")
put("${SITE}/skinpack-worker.js" "${worker_source}")

# ---- The npm package ----

put_with_version("${SOURCE_DIR}/npm/package.json" "${NPM}/package.json")
put_with_version("${SOURCE_DIR}/npm/README.md" "${NPM}/README.md")
put_copy("${SOURCE_DIR}/npm/index.d.ts" "${NPM}/index.d.ts")
put_copy("${LICENSE}" "${NPM}/LICENSE")
put("${NPM}/skinpack.js" "${core}")
