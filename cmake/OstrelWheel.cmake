# The Python package's wheel of this build's platform, holding the libraries built here, for the
# release archive's python/ folder: linux_x86_64 (or this machine's platform) natively, win32 and
# win_amd64 from the Windows builds, tagged so that pip on each platform picks its own. The wheel
# is built outside the source tree (build/<preset>/wheel/) from python/setup.py, which takes the
# libraries of bin/ as they are (OSTREL_LIBRARIES_BUILT).
include_guard(GLOBAL)
option(OSTREL_BUILD_WHEEL "Build the Python package's wheel into the release archive" ON)
set(OSTREL_WHEEL_FILE "")
set(OSTREL_WHEEL_PLATFORM "")
if(NOT OSTREL_BUILD_WHEEL OR OSTREL_CVI_RUNTIME OR OSTREL_SANITIZE)
  return()
endif()
# The first interpreter with setuptools and wheel: the system's (Debian's has them from its
# packages), else the one CMake finds.
find_package(Python3 COMPONENTS Interpreter)
set(wheel_probe "import setuptools, wheel, sys, sysconfig; print(sysconfig.get_platform().replace('-', '_').replace('.', '_')); print(sys.executable)")
set(OSTREL_WHEEL_PYTHON "")
# The interpreter itself, not a launcher that may choose another one where the build runs.
foreach(candidate /usr/bin/python3 ${Python3_EXECUTABLE})
  if(EXISTS ${candidate} AND NOT OSTREL_WHEEL_PYTHON)
    execute_process(COMMAND ${candidate} -c "${wheel_probe}" OUTPUT_VARIABLE probed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(NOT failed)
      string(REPLACE "\n" ";" probed "${probed}")
      list(GET probed 0 native_platform)
      list(GET probed 1 OSTREL_WHEEL_PYTHON)
    endif()
  endif()
endforeach()
if(NOT OSTREL_WHEEL_PYTHON)
  message(STATUS "No Python with setuptools and wheel: the release archive holds no wheel")
  return()
endif()

set(environment OSTREL_LIBRARIES_BUILT=1 OSTREL_CMAKE_BUILD_DIR=${PROJECT_BINARY_DIR})
if(WIN32)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(OSTREL_WHEEL_PLATFORM win_amd64)
  else()
    set(OSTREL_WHEEL_PLATFORM win32)
  endif()
  list(APPEND environment OSTREL_WHEEL_PLATFORM=${OSTREL_WHEEL_PLATFORM})
else()
  set(OSTREL_WHEEL_PLATFORM ${native_platform})
endif()

set(wheel_dir ${PROJECT_BINARY_DIR}/wheel)
set(OSTREL_WHEEL_FILE
    ${wheel_dir}/dist/ostrel-${PROJECT_VERSION}-py3-none-${OSTREL_WHEEL_PLATFORM}.whl)
file(GLOB package_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/ostrel/*
     ${PROJECT_SOURCE_DIR}/python/*.py ${PROJECT_SOURCE_DIR}/python/*.toml)
set(packaged_libraries ostrel_math ostrelm_math)
if(TARGET ostrel_host)
  list(APPEND packaged_libraries ostrel_host)
endif()
add_custom_command(
  OUTPUT ${OSTREL_WHEEL_FILE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${wheel_dir}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${wheel_dir}
  COMMAND ${CMAKE_COMMAND} -E env ${environment} ${OSTREL_WHEEL_PYTHON} -W ignore setup.py -q
          egg_info --egg-base ${wheel_dir} build --build-base ${wheel_dir}/build
          bdist_wheel --bdist-dir ${wheel_dir}/bdist --dist-dir ${wheel_dir}/dist
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/python
  DEPENDS ${packaged_libraries} ${package_sources}
  COMMENT "Building the Python wheel ${OSTREL_WHEEL_PLATFORM}"
  VERBATIM)
add_custom_target(python_wheel ALL DEPENDS ${OSTREL_WHEEL_FILE})
install(FILES ${OSTREL_WHEEL_FILE} DESTINATION python)
