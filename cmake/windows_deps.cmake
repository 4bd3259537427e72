# Libraries of the Windows build. On Windows itself they are found as installed (vcpkg, MSYS2).
# In the cross build from Debian the header-only ones are taken from the build machine's packages
# (libcli11-dev, nlohmann-json3-dev, librapidxml-dev) through a folder that holds only them, so
# that no other header of the build machine reaches the Windows compiler; GoogleTest is built from
# Debian's sources (googletest) with the Windows compiler.
find_package(CLI11 CONFIG QUIET)
find_package(nlohmann_json 3 CONFIG QUIET)
find_path(RAPIDXML_INCLUDE_DIR rapidxml/rapidxml.hpp)

set(TV7R45_HOST_HEADERS ${CMAKE_BINARY_DIR}/host_headers)
function(tv7r45_host_header_library target folder)
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/setup.sh")
  endif()
  file(MAKE_DIRECTORY ${TV7R45_HOST_HEADERS})
  file(CREATE_LINK /usr/include/${folder} ${TV7R45_HOST_HEADERS}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${TV7R45_HOST_HEADERS})
endfunction()

if(NOT TARGET CLI11::CLI11)
  tv7r45_host_header_library(CLI11::CLI11 CLI)
endif()
if(NOT TARGET nlohmann_json::nlohmann_json)
  tv7r45_host_header_library(nlohmann_json::nlohmann_json nlohmann)
endif()
# Found: history/ makes its target as on Linux.
if(NOT RAPIDXML_INCLUDE_DIR)
  tv7r45_host_header_library(rapidxml rapidxml)
endif()

set(TV7R45_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")
