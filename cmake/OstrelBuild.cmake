# Compile rules of every target, and the function that makes one of the two libraries with its
# install rules.
include_guard(GLOBAL)
include(GNUInstallDirs)

# Results must be bit-exact IEEE-754 on every build: no fused multiply-add contraction, no
# fast-math, and on 32-bit x86 SSE2 arithmetic instead of x87 extended precision.
add_library(ostrel_build_rules INTERFACE)
target_compile_options(ostrel_build_rules INTERFACE -Wall -Wextra -ffp-contract=off -fno-fast-math)
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86|X86)$")
  # A 32-bit Windows caller guarantees only 4-byte stack alignment: realign where SSE needs more.
  target_compile_options(ostrel_build_rules INTERFACE -msse2 -mfpmath=sse -mincoming-stack-boundary=2)
endif()
if(WIN32)
  # GCC for 64-bit Windows cannot realign the stack (its unwind tables do not allow it), so a 32- or
  # 64-byte spill slot may lie on a 16-byte boundary; aligned vector moves are assembled as
  # unaligned ones, which are as fast on aligned data and never fault on the rest.
  target_compile_options(ostrel_build_rules INTERFACE -Wa,-muse-unaligned-vector-move)
  # No run-time DLLs beside ours: what a program needs of libgcc, libstdc++ and winpthread is linked
  # in (the libraries themselves need only libgcc's helpers).
  target_link_options(ostrel_build_rules INTERFACE -static -static-libgcc -static-libstdc++)
endif()

# The libraries' own code: natively every page of a frame larger than a page is probed, so that no
# frame can step over a thread's guard page (the Windows builds probe through __chkstk already).
add_library(ostrel_library_rules INTERFACE)
if(NOT WIN32)
  target_compile_options(ostrel_library_rules INTERFACE -fstack-clash-protection)
endif()
# The 32-bit x86 libraries:
# - GCC's SLP vectorizer packs the fields of a structure handed to a callee (an export's lambda
#   captures, an operation's members) into 16-byte stores that the callee reads back as 4-byte
#   words, each read a failed store forward: a one-frame translation under Wine took 37.6 ns with
#   it, 34.1 without (blocks of 8 Ki words the same). The kernels' vector code is written with
#   intrinsics and does not ask for it.
# - Their own calls keep the 4-byte stack alignment a caller gives them: a function realigns only
#   where its own spills need more, not before every call it makes (the one-frame translations
#   without a selection 40–43 ns under Wine with every caller realigning, 35–39 without; 8 Ki words
#   the same or faster). They call nothing that assumes more (libgcc's helpers only).
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86|X86)$")
  target_compile_options(ostrel_library_rules INTERFACE -fno-tree-slp-vectorize
                                                        -mpreferred-stack-boundary=2)
endif()

# The sanitizer build (native, clang): every target, GoogleTest included, runs under
# AddressSanitizer and UndefinedBehaviorSanitizer, and any report ends the process. The library code
# also carries the coverage hooks that steer the fuzz targets under fuzz/.
if(OSTREL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  target_compile_options(ostrel_library_rules INTERFACE -fsanitize=fuzzer-no-link)
endif()

# The one version: the project's, written into ostrel_version.h among the public headers.
set(OSTREL_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${PROJECT_SOURCE_DIR}/include/ostrel_version.h.in
               ${OSTREL_GENERATED_INCLUDE_DIR}/ostrel_version.h @ONLY)

# The sample data installs to share/ostrel/examples. The build tree has it at the same place
# relative to its bin/ (a link to examples/), so the tool finds it from its own folder in both.
set(OSTREL_EXAMPLES_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/ostrel/examples)
file(RELATIVE_PATH OSTREL_EXAMPLES_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${OSTREL_EXAMPLES_INSTALL_DIR})
get_filename_component(examples_parent ${PROJECT_BINARY_DIR}/${OSTREL_EXAMPLES_INSTALL_DIR} DIRECTORY)
file(MAKE_DIRECTORY ${examples_parent})
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/examples ${PROJECT_BINARY_DIR}/${OSTREL_EXAMPLES_INSTALL_DIR}
     SYMBOLIC)

find_program(OSTREL_DLLTOOL NAMES ${CMAKE_C_COMPILER_TARGET}-dlltool dlltool)
find_program(OSTREL_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 llvm-dlltool-15)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(OSTREL_LLVM_DLLTOOL_MACHINE i386:x86-64)
else()
  set(OSTREL_LLVM_DLLTOOL_MACHINE i386)
endif()

# ostrel_install_pkg_config(NAME DESCRIPTION text): <NAME>.pc for pkg-config, relocatable (its paths
# start from the folder it is installed in).
function(ostrel_install_pkg_config name description)
  file(RELATIVE_PATH OSTREL_PC_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
  string(REGEX REPLACE "/$" "" OSTREL_PC_PREFIX "${OSTREL_PC_PREFIX}")
  set(OSTREL_PC_NAME ${name})
  set(OSTREL_PC_DESCRIPTION "${description}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# ostrel_add_library(NAME DEF deffile DESCRIPTION text SOURCES ... [OBJECTS objectlib ...])
# Makes the shared library NAME from SOURCES, the shared code and the OBJECT libraries OBJECTS (whose
# public include directories the sources see). Natively it is lib<NAME>.so with the SONAME
# lib<NAME>.so.<major> and the project version. On Windows the .def file is the one list of exports
# (undecorated; stdcall with its @N sizes on 32-bit, the sizes dropped on 64-bit); the MinGW import
# library lib<NAME>.dll.a and the MSVC import library <NAME>.lib are made from it, beside the DLL in
# bin/, and a version resource is linked in. The target <NAME>_implib links a host through the
# import library. ostrel::<NAME> names what a host links, as in the installed CMake package. The
# library installs to bin/ (DLL) or lib/ (.so, import libraries), with its pkg-config file. The
# library's own code (SOURCES) is also the object library <NAME>_code, which the kernel tests link
# directly, with OBJECTS, to reach the operations' internal entry points.
function(ostrel_add_library name)
  cmake_parse_arguments(ARG "" "DEF;DESCRIPTION" "SOURCES;OBJECTS" ${ARGN})
  add_library(${name}_code OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_code PUBLIC ${PROJECT_SOURCE_DIR}/include
                             ${PROJECT_SOURCE_DIR}/shared ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name}_code PRIVATE OSTREL_BUILDING_LIBRARY)
  target_compile_options(${name}_code PRIVATE -fno-exceptions -fno-rtti)
  target_link_libraries(${name}_code PRIVATE ostrel_build_rules ostrel_library_rules ${ARG_OBJECTS})
  set_target_properties(${name}_code PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(${name} SHARED $<TARGET_OBJECTS:${name}_code> $<TARGET_OBJECTS:ostrel_shared>)
  target_link_libraries(${name} PRIVATE ${ARG_OBJECTS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include
                             ${OSTREL_GENERATED_INCLUDE_DIR})
  target_link_libraries(${name} PRIVATE ostrel_build_rules)
  # Linked as C: no C++ run-time goes into a library (the code uses none of it). A static libstdc++
  # brings its exception machinery along, and with it emulated TLS and the threads library, whose
  # TLS slots and allocations FreeLibrary never returns.
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
  if(NOT WIN32)
    set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION}
                          SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
    ostrel_install_pkg_config(${name} "${ARG_DESCRIPTION}")
    add_library(ostrel::${name} ALIAS ${name})
    return()
  endif()
  set_target_properties(${name} PROPERTIES PREFIX "")

  set(OSTREL_RC_NAME ${name})
  set(OSTREL_RC_FILENAME ${name}.dll)
  set(OSTREL_RC_DESCRIPTION "${ARG_DESCRIPTION}")
  configure_file(${PROJECT_SOURCE_DIR}/shared/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
  target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)

  set(def ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DEF})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    # 64-bit Windows has one calling convention and no @N decorations: the list without the sizes.
    file(READ ${def} exports)
    string(REGEX REPLACE "@[0-9]+" "" exports "${exports}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
    set(def ${CMAKE_CURRENT_BINARY_DIR}/${name}.def)
    file(CONFIGURE OUTPUT ${def} CONTENT "${exports}" @ONLY)
  endif()
  # Unreferenced sections of the static run-time (much of libstdc++'s number formatting) are dropped.
  target_link_options(${name} PRIVATE ${def} -Wl,--kill-at -Wl,--gc-sections $<$<CONFIG:Release>:-s>)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${def})
  # The linker's own import library would lose the @N decorations that stdcall callers link
  # against; it goes aside, and the published ones are made from the .def.
  set_target_properties(${name} PROPERTIES ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/ld-implib)
  if(OSTREL_CVI_RUNTIME)
    target_compile_definitions(${name} PRIVATE OSTREL_CVI_RUNTIME)
    target_link_libraries(${name} PRIVATE instrsup_implib)
  endif()

  set(bin ${CMAKE_BINARY_DIR}/bin)
  # The delay-load import library (not installed) lets ostrel start without the DLL, or without
  # what the DLL needs, and say what is missing.
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${OSTREL_DLLTOOL} --kill-at --input-def ${def} --dllname ${name}.dll
            --output-lib ${bin}/lib${name}.dll.a
    COMMAND ${OSTREL_DLLTOOL} --kill-at --input-def ${def} --dllname ${name}.dll
            --output-delaylib ${CMAKE_CURRENT_BINARY_DIR}/lib${name}.delay.a
    BYPRODUCTS ${bin}/lib${name}.dll.a ${CMAKE_CURRENT_BINARY_DIR}/lib${name}.delay.a
    COMMENT "Import libraries of ${name}.dll")
  if(OSTREL_LLVM_DLLTOOL)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${OSTREL_LLVM_DLLTOOL} -m ${OSTREL_LLVM_DLLTOOL_MACHINE} -k -d ${def} -D ${name}.dll
              -l ${bin}/${name}.lib
      BYPRODUCTS ${bin}/${name}.lib)
    install(FILES ${bin}/${name}.lib DESTINATION ${CMAKE_INSTALL_LIBDIR})
  else()
    message(WARNING "llvm-dlltool not found: ${name}.lib (the MSVC import library) is not made")
  endif()

  add_library(${name}_implib INTERFACE)
  add_dependencies(${name}_implib ${name})
  target_include_directories(${name}_implib INTERFACE ${PROJECT_SOURCE_DIR}/include
                             ${OSTREL_GENERATED_INCLUDE_DIR})
  target_link_libraries(${name}_implib INTERFACE ${bin}/lib${name}.dll.a)
  add_library(ostrel::${name} ALIAS ${name}_implib)
  add_library(${name}_delayed INTERFACE)
  add_dependencies(${name}_delayed ${name})
  target_include_directories(${name}_delayed INTERFACE ${PROJECT_SOURCE_DIR}/include
                             ${OSTREL_GENERATED_INCLUDE_DIR})
  target_link_libraries(${name}_delayed INTERFACE ${CMAKE_CURRENT_BINARY_DIR}/lib${name}.delay.a)

  install(FILES $<TARGET_FILE:${name}> DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${bin}/lib${name}.dll.a DESTINATION ${CMAKE_INSTALL_LIBDIR})
  ostrel_install_pkg_config(${name} "${ARG_DESCRIPTION}")
endfunction()
