# The page's files in the order page_folder.cmake takes them (a file may
# mention only those before it): in `linked` what Emscripten links, in
# `icons` the recorder's icons. For the page's build and for its tests,
# which make a second build of their own.
function(nimbrel_page_files out linked icons)
  set(web ${CMAKE_SOURCE_DIR}/host/web)
  set(${out} ${linked}/nimbrel_wasm.js ${icons}/nimbrel-192.png ${icons}/nimbrel-512.png
             ${linked}/nimbrel.js ${web}/taps.js ${web}/page.js
             ${web}/manifest.webmanifest PARENT_SCOPE)
endfunction()
