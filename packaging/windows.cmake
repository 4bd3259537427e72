# The Windows zip (`cmake --build --preset windows --target package`):
#   tv7r45-<version>-windows-x86_64/
#     tv7r45-cli.exe     one static program: no DLL beside it, no installer
#     README.md          the zip's own README, for Windows users (packaging/windows/README.md)
#     windows.md         the technician's guide (and window-windows.png, its picture)
#     licences/          the licence texts of what is linked into the program
#     tv7r45.exe, Qt6*.dll, platforms/, styles/, the compiler's runtime DLLs: the window, where
#                        the build has Qt for Windows (windows_window.cmake)
# Their links name only files of the zip (the package test follows them in the unpacked zip).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/windows/README.md ${PROJECT_SOURCE_DIR}/docs/windows.md
              ${PROJECT_SOURCE_DIR}/docs/window-windows.png
        DESTINATION .)

# What the program carries besides its own code, with the licence texts that Debian ships for it:
# the mingw-w64 runtime (with winpthreads), the GCC runtime and C++ library, and the header-only
# CLI11, nlohmann-json, RapidXml and toml++; with the history store, SQLite (public domain, as Debian's
# copyright file says) and PostgreSQL's libpq (its source's COPYRIGHT). (GoogleTest is linked into
# the tests only.)
set(TV7R45_LICENCES
  "mingw-w64-runtime.txt=/usr/share/doc/mingw-w64-common/copyright"
  "gcc-runtime-and-libstdc++.txt=/usr/share/doc/gcc-mingw-w64-base/copyright"
  "CLI11.txt=/usr/share/doc/libcli11-dev/copyright"
  "nlohmann-json.txt=/usr/share/doc/nlohmann-json3-dev/copyright"
  "rapidxml.txt=/usr/share/doc/librapidxml-dev/copyright"
  "tomlplusplus.txt=/usr/share/doc/libtomlplusplus-dev/copyright"
)
if(TV7R45_HISTORY_STORE)
  list(APPEND TV7R45_LICENCES
    "sqlite.txt=${TV7R45_WINDOWS_LICENCES}/sqlite/copyright"
    "libpq.txt=${TV7R45_WINDOWS_LICENCES}/libpq/COPYRIGHT")
endif()
foreach(entry IN LISTS TV7R45_LICENCES)
  string(REPLACE "=" ";" pair "${entry}")
  list(GET pair 0 name)
  list(GET pair 1 source)
  if(EXISTS ${source})
    install(FILES ${source} DESTINATION licences RENAME ${name})
  else()
    message(WARNING "${source} is missing: the zip goes without licences/${name}")
  endif()
endforeach()

# With the window: tv7r45.exe, Qt's DLLs and plugins beside it, and their licences.
if(TV7R45_BUILD_WINDOW)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_window.cmake)
endif()

set(CPACK_PACKAGE_NAME tv7r45)
set(CPACK_PACKAGE_VENDOR "TV7R45")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME tv7r45-${PROJECT_VERSION}-windows-x86_64)
set(CPACK_STRIP_FILES ON)
include(CPack)
