# The SDK: the install tree, the CMake and pkg-config packages and the release archives. Each
# library installs itself (ostrel_add_library); here the headers, the tool, the sample data and
# README, the CMake package, and CPack's archive of the whole tree: a ZIP for Windows, a .tar.gz
# natively, named ostrel-<version>-<platform>.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(OSTREL_PACKAGE_PLATFORM win64)
  else()
    set(OSTREL_PACKAGE_PLATFORM win32)
  endif()
  if(OSTREL_CVI_RUNTIME)
    string(APPEND OSTREL_PACKAGE_PLATFORM -runtime)
  endif()
else()
  string(TOLOWER ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR} OSTREL_PACKAGE_PLATFORM)
endif()
set(OSTREL_PACKAGE_FILE_NAME ostrel-${PROJECT_VERSION}-${OSTREL_PACKAGE_PLATFORM})

file(GLOB public_headers ${PROJECT_SOURCE_DIR}/include/*.h)
install(FILES ${public_headers} ${OSTREL_GENERATED_INCLUDE_DIR}/ostrel_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The installed tool finds its libraries relative to itself: beside it on Windows, through its run
# path natively. Its sample data is found the same way (OSTREL_EXAMPLES_FROM_BIN).
if(TARGET ostrel)
  install(TARGETS ostrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT WIN32)
    file(RELATIVE_PATH libdir_from_bindir /${CMAKE_INSTALL_BINDIR} /${CMAKE_INSTALL_LIBDIR})
    set_target_properties(ostrel PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir_from_bindir}")
  endif()
endif()

install(FILES ${PROJECT_SOURCE_DIR}/examples/main.json ${PROJECT_SOURCE_DIR}/examples/lyra.json
              ${PROJECT_SOURCE_DIR}/examples/range.json ${PROJECT_SOURCE_DIR}/examples/main.raw
              ${PROJECT_SOURCE_DIR}/examples/main-mismatch.raw
              ${PROJECT_SOURCE_DIR}/examples/lyra.raw ${PROJECT_SOURCE_DIR}/examples/range.raw
              ${PROJECT_SOURCE_DIR}/examples/points.csv
              ${PROJECT_SOURCE_DIR}/examples/example_host.c
              ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt
        DESTINATION ${OSTREL_EXAMPLES_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ostrel)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ostrelConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/cmake/ostrelConfig.cmake
                              INSTALL_DESTINATION ${package_dir}
                              PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR
                                        CMAKE_INSTALL_BINDIR)
# A 1.x package serves every request for 1.y with y <= x; the pointer width must be the host's.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/ostrelConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/ostrelConfig.cmake
              ${PROJECT_BINARY_DIR}/cmake/ostrelConfigVersion.cmake
        DESTINATION ${package_dir})

set(CPACK_PACKAGE_NAME ostrel)
set(CPACK_PACKAGE_VENDOR "ostrel project")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME ${OSTREL_PACKAGE_FILE_NAME})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
