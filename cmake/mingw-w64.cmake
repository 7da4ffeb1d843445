# What both Windows cross builds share, with Debian's mingw-w64 (POSIX threads flavour): the
# toolchain file of each width sets OSTREL_MINGW_TARGET (the compilers' prefix) and
# CMAKE_SYSTEM_PROCESSOR, then includes this. Test executables run under Wine through the emulator
# wrapper beside this file, in a Wine prefix of the same width.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER_TARGET ${OSTREL_MINGW_TARGET})

find_program(CMAKE_C_COMPILER NAMES ${OSTREL_MINGW_TARGET}-gcc-posix ${OSTREL_MINGW_TARGET}-gcc
             REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${OSTREL_MINGW_TARGET}-g++-posix ${OSTREL_MINGW_TARGET}-g++
             REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${OSTREL_MINGW_TARGET}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${OSTREL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(OSTREL_MINGW_TARGET MATCHES "^x86_64")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --win64)
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
