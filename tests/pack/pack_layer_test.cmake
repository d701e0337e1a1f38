# cmake -DFILES="<the packing core's sources and headers>" -P pack_layer_test.cmake
#
# The packing core (skinpack_pack) must build with the C++17 standard library
# alone, for WebAssembly too: each of its files may include only the
# standard headers below and the core's own headers. Iostreams are left out
# (they make a WebAssembly build twice as large), and so is everything that
# reaches files, processes or the clock.
#
# Its includes run one way: a header and its source count as one part
# (pack.h with pack.cpp), and no part reaches itself through the includes of
# the others (installer_writer.cpp including pack.h while pack.h includes
# installer_writer.h would).
cmake_minimum_required(VERSION 3.25)

set(allowed_standard_headers
  algorithm array cassert cstddef cstdint cstdio cstring exception functional iterator limits memory new optional
  stddef.h stdexcept string string_view type_traits utility vector)

set(own_headers)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  if(name MATCHES "\\.h$")
    list(APPEND own_headers "${name}")
  endif()
endforeach()

list(JOIN allowed_standard_headers " " allowed_text)
list(JOIN own_headers " " own_text)
set(failures)
set(parts)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  get_filename_component(part "${file}" NAME_WE)
  list(APPEND parts "${part}")
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      if(NOT header IN_LIST allowed_standard_headers)
        list(APPEND failures "${name} includes <${header}>, which is not one of: ${allowed_text}")
      endif()
    elseif(line MATCHES "\"([^\"]+)\"")
      set(header "${CMAKE_MATCH_1}")
      if(NOT header IN_LIST own_headers)
        list(APPEND failures "${name} includes \"${header}\", which is not the packing core's: ${own_text}")
      endif()
      get_filename_component(included "${header}" NAME_WE)
      if(NOT included STREQUAL part)
        list(APPEND includes_of_${part} "${included}")
        list(APPEND how_${part}_includes_${included} "${name} includes \"${header}\"")
      endif()
    else()
      list(APPEND failures "${name}: an include not understood: ${line}")
    endif()
  endforeach()
endforeach()

# Parts that include no part left are taken away until none is left; those
# that stay include each other in a circle.
list(REMOVE_DUPLICATES parts)
set(remaining ${parts})
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(part IN LISTS remaining)
    set(reaches_remaining FALSE)
    foreach(included IN LISTS includes_of_${part})
      if(included IN_LIST remaining)
        set(reaches_remaining TRUE)
      endif()
    endforeach()
    if(NOT reaches_remaining)
      list(REMOVE_ITEM remaining "${part}")
      set(changed TRUE)
    endif()
  endforeach()
endwhile()
set(circles)
foreach(part IN LISTS remaining)
  list(REMOVE_DUPLICATES includes_of_${part})
  foreach(included IN LISTS includes_of_${part})
    if(included IN_LIST remaining)
      list(APPEND circles ${how_${part}_includes_${included}})
    endif()
  endforeach()
endforeach()

list(LENGTH FILES count)
if(count EQUAL 0)
  message(FATAL_ERROR "no files given")
endif()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "the packing core reaches outside the standard library:\n${text}")
endif()
if(circles)
  list(JOIN circles "\n" text)
  message(FATAL_ERROR "the packing core's includes run in a circle, not one way:\n${text}")
endif()
message(STATUS "${count} files of the packing core include only the standard library and each other, one way")
