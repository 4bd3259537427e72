# The Windows zip: `cpack -G ZIP` of BUILD_DIR into WORK_DIR, then its contents, the DLLs the
# program needs (only the system's own), and the unpacked program run alone under Wine.
#   cmake -DBUILD_DIR=... -DCPACK=... -DWORK_DIR=... -DOBJDUMP=... [-DWINE_RUN=...]
#         [-DHISTORY_STORE=ON] [-DWINDOW=ON] -P this
# WINE_RUN: what runs a Windows program here (empty on Windows itself). HISTORY_STORE: the build
# has the history store, so the zip carries SQLite's and libpq's licences. WINDOW: the build has
# the window, so the zip carries it with Qt's DLLs and licences.
foreach(var BUILD_DIR CPACK WORK_DIR OBJDUMP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "windows_package_test: ${var} not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "windows_package_test: `${ARGN}` failed (${rc}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked)
run(${CPACK} -G ZIP --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB zips ${WORK_DIR}/tv7r45-*-windows-x86_64.zip)
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "windows_package_test: expected one zip in ${WORK_DIR}, found ${count}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zips} WORKING_DIRECTORY ${WORK_DIR}/unpacked)
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${WORK_DIR}/unpacked ${WORK_DIR}/unpacked/*)
list(TRANSFORM files REPLACE "^tv7r45-[^/]*-windows-x86_64/" "")
list(SORT files)
set(expected
  README.md
  licences/CLI11.txt
  licences/gcc-runtime-and-libstdc++.txt
  licences/mingw-w64-runtime.txt
  licences/nlohmann-json.txt
  licences/rapidxml.txt
  licences/tomlplusplus.txt
  tv7r45-cli.exe
  window-windows.png
  windows.md
)
if(HISTORY_STORE)
  list(APPEND expected licences/libpq.txt licences/sqlite.txt)
endif()
if(WINDOW)
  list(APPEND expected tv7r45.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll platforms/qwindows.dll
                       styles/qwindowsvistastyle.dll libstdc++-6.dll libgcc_s_seh-1.dll
                       libwinpthread-1.dll)
  # Qt's licence texts, whichever files its source carries.
  list(FILTER files EXCLUDE REGEX "^licences/Qt/")
endif()
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "windows_package_test: the zip holds\n  ${files}\nnot\n  ${expected}")
endif()

# The documents read right inside the zip: every link of theirs names a file or folder of the
# unpacked zip (web addresses and links within a page aside), and the README speaks to a Windows
# user, not to a Linux one.
file(GLOB unpacked_root LIST_DIRECTORIES true ${WORK_DIR}/unpacked/*)
file(GLOB_RECURSE documents ${unpacked_root}/*.md)
foreach(document IN LISTS documents)
  file(READ ${document} text)
  get_filename_component(folder ${document} DIRECTORY)
  string(REGEX MATCHALL "\\]\\([^)]*\\)" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^\\]\\(([^)#]*).*\\)$" "\\1" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
      continue()
    endif()
    get_filename_component(resolved ${folder}/${target} ABSOLUTE)
    string(FIND "${resolved}/" "${unpacked_root}/" inside)
    if(NOT inside EQUAL 0 OR NOT EXISTS ${resolved})
      message(FATAL_ERROR "windows_package_test: ${document} links to ${target}, which the zip "
                          "does not hold")
    endif()
  endforeach()
endforeach()
file(READ ${unpacked_root}/README.md readme)
foreach(linux_word IN ITEMS "run.sh" "Debian" "udev" "/dev/hidraw" "sudo" "apt-get")
  string(FIND "${readme}" "${linux_word}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "windows_package_test: the zip's README speaks of ${linux_word}")
  endif()
endforeach()

# One static program: the only DLLs it names are Windows' own.
file(GLOB_RECURSE exe ${WORK_DIR}/unpacked/*/tv7r45-cli.exe)
run(${OBJDUMP} -p ${exe})
string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${out}")
foreach(dll IN LISTS dlls)
  string(TOLOWER "${dll}" dll)
  if(dll MATCHES "libstdc|libgcc|libwinpthread|mingw")
    message(FATAL_ERROR "windows_package_test: the program needs ${dll}, which Windows lacks")
  endif()
endforeach()

# Alone in its folder, it starts.
run(${WINE_RUN} ${exe} --version)
if(NOT out MATCHES "^tv7r45-cli ")
  message(FATAL_ERROR "windows_package_test: the unpacked program said\n${out}")
endif()

# The window: Qt's LGPL travels with its DLLs, and the window starts from the unpacked folder
# with only what the zip holds beside it.
if(WINDOW)
  if(NOT EXISTS ${unpacked_root}/licences/Qt/LGPL-3.0-only.txt)
    message(FATAL_ERROR "windows_package_test: the zip carries Qt without its LGPL text")
  endif()
  run(${WINE_RUN} ${unpacked_root}/tv7r45.exe --version)
  if(NOT out MATCHES "^tv7r45 ")
    message(FATAL_ERROR "windows_package_test: the unpacked window said\n${out}")
  endif()
endif()
message(STATUS "windows_package_test: ${zips}")
