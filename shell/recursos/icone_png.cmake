# The Linux build's icon: the same drawing as the Windows icon group, as one
# PNG carried inside the executable. Adds its sources to the target `nucleo`.
find_program(NODE_ICONE node REQUIRED)
set(ICONE_PNG ${CMAKE_BINARY_DIR}/tavik-caixa.png)
add_custom_command(
  OUTPUT ${ICONE_PNG}
  COMMAND ${NODE_ICONE} ${CMAKE_CURRENT_LIST_DIR}/icone.mjs --png ${ICONE_PNG}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/icone.mjs
  COMMENT "Drawing the program icon")
configure_file(${CMAKE_CURRENT_LIST_DIR}/icone_png.S.in ${CMAKE_BINARY_DIR}/icone_png.S @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/icone_png.S PROPERTIES OBJECT_DEPENDS ${ICONE_PNG})
target_sources(nucleo PRIVATE ${CMAKE_BINARY_DIR}/icone_png.S)
