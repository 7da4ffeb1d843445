# ostrel.exe in a folder of its own beside only some of the DLLs it needs: it must say which one is
# missing, with exit code 5, rather than end without a word at start-up.
#   cmake -Demulator=... -Dfolder=... -Dfiles=a;b -Dwanted=TEXT -P missing_dll.cmake
file(REMOVE_RECURSE "${folder}")
file(MAKE_DIRECTORY "${folder}")
file(COPY ${files} DESTINATION "${folder}")
execute_process(COMMAND ${emulator} ${folder}/ostrel.exe check abs 1 1 0.5
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(FIND "${err}" "${wanted}" at)
if(NOT status EQUAL 5 OR at LESS 0)
  message(FATAL_ERROR "exit code ${status}, wanted 5; stderr lacks \"${wanted}\":\n${err}")
endif()
