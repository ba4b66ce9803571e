# The Windows executable's resources: the icon group drawn at build time by
# icone.mjs, and the manifest. Sets TAVIK_RECURSOS for shell/CMakeLists.txt.
enable_language(RC)
find_program(NODE_ICONE node REQUIRED)
set(ICONE ${CMAKE_BINARY_DIR}/tavik-caixa.ico)
set(MANIFESTO ${CMAKE_CURRENT_LIST_DIR}/tavik-caixa.manifest)
add_custom_command(
  OUTPUT ${ICONE}
  COMMAND ${NODE_ICONE} ${CMAKE_CURRENT_LIST_DIR}/icone.mjs ${ICONE}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/icone.mjs
  COMMENT "Drawing the program icon")
add_custom_target(icone DEPENDS ${ICONE})
configure_file(${CMAKE_CURRENT_LIST_DIR}/recursos.rc.in ${CMAKE_BINARY_DIR}/recursos.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/recursos.rc PROPERTIES
                            OBJECT_DEPENDS "${ICONE};${MANIFESTO}")
set(TAVIK_RECURSOS ${CMAKE_BINARY_DIR}/recursos.rc)
