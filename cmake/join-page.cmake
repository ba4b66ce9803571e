# Joins the register page into one HTML document.
# page/manifest.txt lists the pieces in the order they stand in the document;
# each piece is copied byte for byte, so the HTML pieces carry their own tags.
# Lines that are empty or start with '#' are ignored.
# Usage: cmake -DPAGE_DIR=<page> -DOUT=<file> -P join-page.cmake
file(STRINGS "${PAGE_DIR}/manifest.txt" pieces)
set(tmp "${OUT}.part")
file(WRITE "${tmp}" "")
foreach(piece IN LISTS pieces)
  string(STRIP "${piece}" piece)
  if(piece STREQUAL "" OR piece MATCHES "^#")
    continue()
  endif()
  set(path "${PAGE_DIR}/${piece}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "page piece not found: ${piece}")
  endif()
  file(READ "${path}" content)
  file(APPEND "${tmp}" "${content}")
endforeach()
file(RENAME "${tmp}" "${OUT}")
