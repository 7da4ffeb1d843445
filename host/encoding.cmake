# Values back to words and waveforms for a simulated instrument: host-layer code above the public
# headers, converting through the libraries' own exports. Included from the top-level CMakeLists.
add_library(ostrel_host_encoding STATIC ${CMAKE_CURRENT_LIST_DIR}/encoding.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/signals.cpp)
# family_traits.h: the one table of family facts.
target_include_directories(ostrel_host_encoding PUBLIC ${CMAKE_CURRENT_LIST_DIR}
                                                       ${PROJECT_SOURCE_DIR}/include
                                                       ${PROJECT_SOURCE_DIR}/tools/ostrel/setup)
target_link_libraries(ostrel_host_encoding PUBLIC ostrel_build_rules)
set_target_properties(ostrel_host_encoding PROPERTIES POSITION_INDEPENDENT_CODE ON)
foreach(library ostrel_math ostrelm_math)
  if(WIN32)
    target_link_libraries(ostrel_host_encoding PUBLIC ${library}_implib)
  else()
    target_link_libraries(ostrel_host_encoding PUBLIC ${library})
  endif()
endforeach()
