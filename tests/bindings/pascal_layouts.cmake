# Compiles the Pascal units for 32-bit x86, where their compile-time size checks hold the records
# to the 32-bit layouts.
#   cmake -Dcompiler=ppc386 -Drtl=... -Dunits=... -Dout=... -P pascal_layouts.cmake
file(MAKE_DIRECTORY ${out})
foreach(unit ostrelmath ostrelmmath)
  execute_process(COMMAND ${compiler} -v0 -n -Fu${rtl} -Fu${units} -FU${out} ${units}/${unit}.pas
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${unit}.pas does not compile for i386:\n${output}")
  endif()
  message(STATUS "${unit}.pas: the 32-bit record sizes hold")
endforeach()
