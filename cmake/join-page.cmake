# Joins the register page into one HTML document.
# page/manifest.txt lists the pieces in the order they stand in the document;
# each piece is copied byte for byte, so the HTML pieces carry their own tags.
# Lines that are empty or start with '#' are ignored.
# Usage: cmake -DPAGE_DIR=<page> -DOUT=<file> -P join-page.cmake
# CX_WEB_FILE (optional) holds the cloud service's public web address that the
# build chose; when not empty it replaces the value in register/cx-web.js.
file(STRINGS "${PAGE_DIR}/manifest.txt" pieces)
set(cx_web "")
if(DEFINED CX_WEB_FILE AND EXISTS "${CX_WEB_FILE}")
  file(READ "${CX_WEB_FILE}" cx_web)
  string(STRIP "${cx_web}" cx_web)
endif()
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
  if(piece STREQUAL "register/cx-web.js" AND NOT cx_web STREQUAL "")
    string(REGEX REPLACE "const CX_WEB = '[^']*';" "const CX_WEB = '${cx_web}';" content "${content}")
  endif()
  file(APPEND "${tmp}" "${content}")
endforeach()
file(RENAME "${tmp}" "${OUT}")
