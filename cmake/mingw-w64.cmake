# Cross-compiles the Windows executable with Debian's mingw-w64 (posix
# threads, which std::thread and std::mutex need).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PREFIXO x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PREFIXO}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PREFIXO}-g++-posix)
set(CMAKE_ASM_COMPILER ${PREFIXO}-gcc-posix)
set(CMAKE_RC_COMPILER ${PREFIXO}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${PREFIXO})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The header-only libraries come from the Debian packages, seen through a
# folder that holds only them, so no Linux header of anything else is found.
set(TAVIK_CABECALHOS ${CMAKE_BINARY_DIR}/cabecalhos-windows)
foreach(biblioteca boost rapidjson)
  if(NOT EXISTS ${TAVIK_CABECALHOS}/${biblioteca})
    file(MAKE_DIRECTORY ${TAVIK_CABECALHOS})
    file(CREATE_LINK /usr/include/${biblioteca} ${TAVIK_CABECALHOS}/${biblioteca} SYMBOLIC)
  endif()
endforeach()
# Boost 1.74's Asio uses std::exchange without including <utility> in C++20.
set(CMAKE_CXX_FLAGS_INIT "-isystem ${TAVIK_CABECALHOS} -include utility")
# No release flags of our own: CMake's for GCC, -O3 -DNDEBUG, as in the Linux
# build. A value set here only goes in front of CMake's, and GCC obeys the
# last -O it is given, so an -O2 here never took effect.
