# Libraries of the Windows build. On Windows itself they are found as installed (vcpkg, MSYS2).
# In the cross build from Debian the header-only ones are taken from the build machine's packages
# (libcli11-dev, nlohmann-json3-dev, librapidxml-dev,
# libtomlplusplus-dev) through a folder that holds only them, so
# that no other header of the build machine reaches the Windows compiler; GoogleTest is built from
# Debian's sources (googletest) with the Windows compiler.
find_package(CLI11 CONFIG QUIET)
find_package(nlohmann_json 3 CONFIG QUIET)
find_package(tomlplusplus CONFIG QUIET)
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
if(NOT TARGET tomlplusplus::tomlplusplus)
  tv7r45_host_header_library(tomlplusplus::tomlplusplus toml++)
endif()
# Found: history/ makes its target as on Linux.
if(NOT RAPIDXML_INCLUDE_DIR)
  tv7r45_host_header_library(rapidxml rapidxml)
endif()

set(TV7R45_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources")

# The history store's SQLite and PostgreSQL client, static, as scripts/windows_libs.sh builds them
# (its output is the prefix). Without them the Windows build keeps no history and says so.
# A library build of the cache outside the clone, for VARIABLE: a path given by hand (or OFF, to
# leave it out) is kept; else the one SCRIPT --where names, when it is built. Says which at
# configure time, and what a build without it lacks.
function(tv7r45_windows_cached variable script description lacks)
  set(value "${${variable}}")
  if(NOT value STREQUAL "" AND NOT value STREQUAL "${TV7R45_FOUND_${variable}}")
    if(value)
      message(STATUS "${description}: ${value} (given)")
    else()
      message(STATUS "${description}: left out (${variable}=${value}), so ${lacks}")
    endif()
    return()
  endif()
  execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/${script} --where
                  RESULT_VARIABLE built OUTPUT_VARIABLE prefix ERROR_VARIABLE why
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_STRIP_TRAILING_WHITESPACE)
  if(built EQUAL 0)
    message(STATUS "${description}: found ${prefix}")
  elseif(built EQUAL 3)
    set(prefix "")
    message(WARNING "${description}: not built yet, so ${lacks}. scripts/${script} builds it "
                    "once per machine; then configure again.")
  else()
    set(prefix "")
    message(WARNING "${description}: scripts/${script} --where failed (${built}: ${why}), so "
                    "${lacks}")
  endif()
  set(${variable} "${prefix}" CACHE PATH "${description} (scripts/${script}); OFF leaves it out"
      FORCE)
  set(TV7R45_FOUND_${variable} "${prefix}" CACHE INTERNAL "")
endfunction()

tv7r45_windows_cached(TV7R45_WINDOWS_LIBS windows_libs.sh "SQLite and libpq for Windows"
                      "this build keeps no history")
if(TV7R45_WINDOWS_LIBS)
  if(NOT EXISTS ${TV7R45_WINDOWS_LIBS}/.complete)
    message(FATAL_ERROR "${TV7R45_WINDOWS_LIBS} is no finished build of scripts/windows_libs.sh")
  endif()
  function(tv7r45_windows_library target file)
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
      IMPORTED_LOCATION ${TV7R45_WINDOWS_LIBS}/lib/${file}
      INTERFACE_INCLUDE_DIRECTORIES ${TV7R45_WINDOWS_LIBS}/include
      INTERFACE_LINK_LIBRARIES "${ARGN}")
  endfunction()
  tv7r45_windows_library(tv7r45::sqlite3 libsqlite3.a)
  tv7r45_windows_library(tv7r45::pgport libpgport_shlib.a ws2_32)
  tv7r45_windows_library(tv7r45::pgcommon libpgcommon_shlib.a tv7r45::pgport)
  # libpq's own system libraries: sockets, the SSPI login, the user's folders.
  tv7r45_windows_library(tv7r45::libpq libpq.a tv7r45::pgcommon tv7r45::pgport ws2_32 secur32
                         shell32 advapi32)
  set(TV7R45_WINDOWS_LICENCES ${TV7R45_WINDOWS_LIBS}/licences)
endif()
