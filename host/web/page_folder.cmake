# Makes the page's folder from its files (cmake -P, from CMakeLists.txt):
# every file but index.html and sw.js is named by its content,
# NAME.HASH.EXT, with HASH the first 16 hex digits of its SHA-256, and every
# quoted mention of a file in the files after it ("nimbrel_wasm.js" and
# "page.js" in index.html, './taps.js' in page.js) takes the new
# name. The service
# worker (sw.js) is told every file and its SHA-256, so that a new build is
# a new set of names and the worker caches one build whole or not at all.
# Files of earlier builds are removed from the folder.
#
#   -DOUT=folder -DFILES=a|b|c -DINDEX=index.html -DWORKER=sw.js
# FILES in order: a file may mention only those before it.
cmake_minimum_required(VERSION 3.25)
foreach(name OUT FILES INDEX WORKER)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "page_folder.cmake needs -D${name}=...")
  endif()
endforeach()

string(REPLACE "|" ";" FILES "${FILES}")
set(text_extensions .js .html .webmanifest)
set(renames)    # "old"=>"new" pairs, in the order made
set(made)       # the names written to OUT
set(listing)    # the worker's list: ['name', 'sha256'],

function(rename_mentions content_var)
  set(content "${${content_var}}")
  foreach(pair IN LISTS renames)
    string(REPLACE "=>" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    foreach(quote "\"" "'")
      foreach(folder "" "./")
        string(REPLACE "${quote}${folder}${from}${quote}" "${quote}${folder}${to}${quote}" content
                       "${content}")
      endforeach()
    endforeach()
  endforeach()
  set(${content_var} "${content}" PARENT_SCOPE)
endfunction()

function(write_file name content)
  file(WRITE "${OUT}/${name}.tmp" "${content}")
  file(RENAME "${OUT}/${name}.tmp" "${OUT}/${name}")
endfunction()

file(MAKE_DIRECTORY "${OUT}")
foreach(source IN LISTS FILES)
  get_filename_component(name "${source}" NAME)
  get_filename_component(stem "${source}" NAME_WE)
  get_filename_component(extension "${source}" LAST_EXT)
  if(extension IN_LIST text_extensions)
    file(READ "${source}" content)
    rename_mentions(content)
    string(SHA256 hash "${content}")
  else()
    file(SHA256 "${source}" hash)
  endif()
  string(SUBSTRING "${hash}" 0 16 short)
  set(named "${stem}.${short}${extension}")
  if(extension IN_LIST text_extensions)
    write_file("${named}" "${content}")
  else()
    file(COPY_FILE "${source}" "${OUT}/${named}" ONLY_IF_DIFFERENT)
  endif()
  list(APPEND renames "${name}=>${named}")
  list(APPEND made "${named}")
  string(APPEND listing "  ['${named}', '${hash}'],\n")
endforeach()

file(READ "${INDEX}" index)
rename_mentions(index)
string(SHA256 hash "${index}")
write_file(index.html "${index}")
list(APPEND made index.html)
string(APPEND listing "  ['index.html', '${hash}'],\n")

# The build is named by all its files.
string(SHA256 build "${listing}")
string(SUBSTRING "${build}" 0 16 build)
file(READ "${WORKER}" worker)
string(REPLACE "'@BUILD@'" "'${build}'" worker "${worker}")
string(REPLACE "  // @FILES@\n" "${listing}" worker "${worker}")
write_file(sw.js "${worker}")
list(APPEND made sw.js)

# What an earlier build left.
file(GLOB present RELATIVE "${OUT}" "${OUT}/*")
foreach(name IN LISTS present)
  if(NOT name IN_LIST made AND name MATCHES "\\.(js|wasm|png|webmanifest)$")
    file(REMOVE "${OUT}/${name}")
  endif()
endforeach()
