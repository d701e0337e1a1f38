# cmake -DSOURCE_DIR=<web/> -DCORE=<skinpack-core.js> -DCLI=<skinpack-cli.js> -DLICENSE=<file> -DVERSION=<x.y.z>
#       -DSOURCE_URL=<address> -DZIP_LIBRARY=<client-zip's folder> -DSITE=<dir> -DNPM=<dir>
#       -P assemble.cmake
# Puts the web page and the npm package together from the module's loader
# (CORE: the wasm inside, web/api.js appended) and the files in web/.
#   SITE: index.html (with the version and the source's address),
#         style.css, page.js, icon.svg, manifest.webmanifest, LICENSE.txt;
#         skinpack-worker.js, which holds the worker's code (the loader,
#         then worker.js) as the body of the function skinpackWorker: the
#         page starts the worker from that function's text, as a page opened
#         from disk can; client-zip.js, the zip library as a plain script
#         (its worker.js, which defines downloadZip) under its licence; and
#         sw.js, the service worker, with the list of the other files and a
#         cache name made from their bytes.
#   NPM:  package.json, README.md, LICENSE; skinpack.js (the loader: the
#         module and its API, all a browser bundle takes); index.js and
#         index.mjs (Node's entries, which add packFile); index.d.ts, and
#         ts5.6/index.d.ts, the same for TypeScript before 5.7, whose
#         Uint8Array takes no type argument; cli.js (CLI: the skinpack
#         command line compiled for Node, the package's bin, executable);
#         with fixed modes, ready for npm pack.
cmake_minimum_required(VERSION 3.25)

foreach(var IN ITEMS SOURCE_DIR CORE CLI LICENSE VERSION SOURCE_URL ZIP_LIBRARY SITE NPM)
  if(NOT ${var})
    message(FATAL_ERROR "assemble.cmake: ${var} is not set")
  endif()
endforeach()

set(plain_file OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Writes CONTENT to FILE only when it differs, with the plain file mode.
function(put file content)
  put_with_mode("${file}" "${content}" ${plain_file})
endfunction()

# The same with the mode given (the permissions' names, as file(CHMOD) takes them).
function(put_with_mode file content)
  file(WRITE "${file}.new" "${content}")
  file(CHMOD "${file}.new" PERMISSIONS ${ARGN})
  file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${file}.new")
  # COPY_FILE keeps the mode of a file it did not replace.
  file(CHMOD "${file}" PERMISSIONS ${ARGN})
endfunction()

function(put_copy from to)
  file(READ "${from}" content)
  put("${to}" "${content}")
endfunction()

function(put_with_version from to)
  file(READ "${from}" content)
  string(REPLACE "@VERSION@" "${VERSION}" content "${content}")
  string(REPLACE "@SOURCE_URL@" "${SOURCE_URL}" content "${content}")
  put("${to}" "${content}")
endfunction()

file(MAKE_DIRECTORY "${SITE}" "${NPM}")
file(READ "${CORE}" core)

# ---- The site ----

put_with_version("${SOURCE_DIR}/index.html" "${SITE}/index.html")
foreach(name IN ITEMS style.css page.js icon.svg manifest.webmanifest)
  put_copy("${SOURCE_DIR}/${name}" "${SITE}/${name}")
endforeach()
put_copy("${LICENSE}" "${SITE}/LICENSE.txt")

file(READ "${ZIP_LIBRARY}/package.json" zip_package)
string(JSON zip_version GET "${zip_package}" version)
file(READ "${ZIP_LIBRARY}/LICENSE.txt" zip_license)
file(READ "${ZIP_LIBRARY}/worker.js" zip_code)
if(NOT zip_code MATCHES "^var downloadZip=")
  message(FATAL_ERROR "assemble.cmake: ${ZIP_LIBRARY}/worker.js does not define downloadZip as the page expects")
endif()
string(REPLACE "*/" "* /" zip_license "${zip_license}")
put("${SITE}/client-zip.js" "/*! client-zip ${zip_version}, the zip library of \"Download all\".\n${zip_license}*/\n${zip_code}\n")
file(READ "${SOURCE_DIR}/worker.js" worker)
string(CONCAT worker_source
  "// skinpack ${VERSION}: the web page's worker, started by page.js from this function's text.\n"
  "// Generated from web/worker.js and the WebAssembly module's loader.\n"
  "function skinpackWorker() {\n${core}\n${worker}}\n")
put("${SITE}/skinpack-worker.js" "${worker_source}")

# The service worker keeps every file above; its cache is named for their
# bytes, so that a browser that kept an older site takes the new one.
set(kept index.html style.css page.js skinpack-worker.js client-zip.js icon.svg manifest.webmanifest LICENSE.txt)
set(digest_input "")
set(file_list "")
foreach(name IN LISTS kept)
  file(SHA256 "${SITE}/${name}" sum)
  string(APPEND digest_input "${name} ${sum}\n")
  list(APPEND file_list "\"${name}\"")
endforeach()
string(SHA256 digest "${digest_input}")
string(SUBSTRING "${digest}" 0 16 digest)
list(JOIN file_list ", " file_list)
file(READ "${SOURCE_DIR}/sw.js" service_worker)
string(REPLACE "@CACHE_NAME@" "skinpack-${VERSION}-${digest}" service_worker "${service_worker}")
string(REPLACE "@FILES@" "${file_list}" service_worker "${service_worker}")
put("${SITE}/sw.js" "${service_worker}")

# ---- The npm package ----

put_with_version("${SOURCE_DIR}/npm/package.json" "${NPM}/package.json")
put_with_version("${SOURCE_DIR}/npm/README.md" "${NPM}/README.md")
foreach(name IN ITEMS index.js index.mjs index.d.ts)
  put_copy("${SOURCE_DIR}/npm/${name}" "${NPM}/${name}")
endforeach()
file(READ "${SOURCE_DIR}/npm/index.d.ts" types)
string(REPLACE "Uint8Array<ArrayBuffer>" "Uint8Array" types_before_5_7 "${types}")
if(types_before_5_7 STREQUAL types OR types_before_5_7 MATCHES "<ArrayBuffer")
  message(FATAL_ERROR "assemble.cmake: index.d.ts names no Uint8Array<ArrayBuffer> for TypeScript before 5.7 to drop")
endif()
file(MAKE_DIRECTORY "${NPM}/ts5.6")
put("${NPM}/ts5.6/index.d.ts" "${types_before_5_7}")
put_copy("${LICENSE}" "${NPM}/LICENSE")
put("${NPM}/skinpack.js" "${core}")
file(READ "${CLI}" cli)
if(NOT cli MATCHES "^#!/usr/bin/env node\n")
  message(FATAL_ERROR "assemble.cmake: ${CLI} does not start with the line that makes it a program for Node")
endif()
put_with_mode("${NPM}/cli.js" "${cli}" ${plain_file} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
