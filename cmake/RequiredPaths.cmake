# orvanta_require_path(<variable> <what it names> <example>)
#
# A file this build needs from another build tree: the stub from the Windows
# build, or a skinpack from the other build. No default is guessed. A
# configure without it stops and says how to get it: the presets pass it, and
# the workflow presets build the trees in order.
function(orvanta_require_path variable doc example)
  set(${variable} "${${variable}}" CACHE FILEPATH "${doc}")
  if(NOT ${variable})
    message(FATAL_ERROR "${variable} is not set: ${doc}. Build the trees in order with their presets:\n"
      "  cmake --workflow --preset test      (with the tests)\n"
      "  cmake --workflow --preset release   (without)\n"
      "or pass it to this configure:\n"
      "  -D${variable}=${example}")
  endif()
endfunction()
