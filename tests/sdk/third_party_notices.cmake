# Holds THIRD-PARTY-NOTICES.txt to what the tool is built with: the uPlot version the build embeds
# with its licence text word for word, and the CLI11 and nlohmann-json versions it compiles in.
#   cmake -Dnotices=... -Duplot=<web/node_modules/uplot> -Dheaders=<CLI/ and nlohmann/ root>
#         -P third_party_notices.cmake
file(READ "${notices}" text)
file(READ "${uplot}/package.json" manifest)
string(JSON uplot_version GET "${manifest}" version)
file(READ "${uplot}/LICENSE" uplot_licence)
string(STRIP "${uplot_licence}" uplot_licence)
file(STRINGS "${headers}/CLI/Version.hpp" cli11 REGEX "define CLI11_VERSION ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" cli11 "${cli11}")
file(STRINGS "${headers}/nlohmann/detail/abi_macros.hpp" json_parts
     REGEX "define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) ")
string(REGEX REPLACE "[^;]*VERSION_[A-Z]+ ([0-9]+)[^;]*" "\\1" json_parts "${json_parts}")
string(REPLACE ";" "." json "${json_parts}")

set(problems)
foreach(wanted "uPlot ${uplot_version} " "${uplot_licence}" "CLI11 ${cli11}:"
               "JSON for Modern C++ ${json} ")
  string(FIND "${text}" "${wanted}" at)
  if(at LESS 0)
    string(APPEND problems "${notices} lacks \"${wanted}\"\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
