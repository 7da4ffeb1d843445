# Each example host appears in the README as a fenced block equal to its file.
#   cmake -Dreadme=README.md -Dhosts=a.pas;b.cs -P readme_hosts.cmake
file(READ ${readme} text)
foreach(host ${hosts})
  file(READ ${host} source)
  string(FIND "${text}" "${source}" at)
  if(at EQUAL -1)
    get_filename_component(name ${host} NAME)
    message(FATAL_ERROR "the README does not show ${name} as it is")
  endif()
endforeach()
