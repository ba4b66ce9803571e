# The installer's texts and copy, and the app window's launcher; included by
# shell/CMakeLists.txt.
find_package(GTest REQUIRED)
include(GoogleTest)

add_executable(testes_instalador ${CMAKE_CURRENT_LIST_DIR}/instalador_test.cpp
                                 ${CMAKE_CURRENT_LIST_DIR}/janela_test.cpp)
target_include_directories(testes_instalador PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(testes_instalador PRIVATE nucleo GTest::gtest GTest::gtest_main)
gtest_discover_tests(testes_instalador DISCOVERY_TIMEOUT 30)

# The real executable installing and removing itself; the installed copy holds
# the shell's fixed port, so it runs alone in a network of its own.
find_program(NODE node)
if(NODE)
  add_test(NAME instalador_integracao
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/isolado.sh ${NODE} --test
                   ${CMAKE_CURRENT_LIST_DIR}/instalador.test.mjs)
  set_tests_properties(instalador_integracao PROPERTIES
                       ENVIRONMENT TAVIK_EXECUTAVEL=$<TARGET_FILE:tavik-caixa>
                       RUN_SERIAL TRUE TIMEOUT 300)
endif()
