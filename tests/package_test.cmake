# What an install puts on a machine: exactly the two programs, the udev rule, the Wireshark
# dissector (WIRESHARK_PLUGIN_DIR, under the prefix), the desktop entry and its icon, the bash
# completion of tv7r45-cli, (MAN_PAGES) the two manual pages, the station's systemd units with
# their user and the events' logrotate rule, the example config and shift, and the SQL of a line's
# server, in their standard places under /usr (the logrotate rule in /etc). Run with cmake -P:
#   MODE=install  `cmake --install` of BUILD_DIR into a scratch root (fast), under umask 000: every
#                 folder must still be 0755, every program 0755 and every other file 0644
#   MODE=deb      `cpack -G DEB` of BUILD_DIR, then the package's contents and control fields
# WORK_DIR is wiped and reused.
foreach(var MODE BUILD_DIR WORK_DIR WIRESHARK_PLUGIN_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package_test: ${var} not set")
  endif()
endforeach()

set(expected
  usr/bin/tv7r45
  usr/bin/tv7r45-cli
  usr/lib/udev/rules.d/60-tv7r45.rules
  usr/share/applications/tv7r45.desktop
  usr/share/icons/hicolor/scalable/apps/tv7r45.svg
  usr/share/bash-completion/completions/tv7r45-cli
  usr/share/tv7r45/postgresql/grants.sql
  usr/share/tv7r45/postgresql/roles.sql
  usr/share/tv7r45/postgresql/row_security.sql
  usr/${WIRESHARK_PLUGIN_DIR}/tv7r45.lua
  usr/lib/systemd/system/tv7r45-station@.service
  usr/lib/systemd/system/tv7r45-dashboard.service
  usr/lib/sysusers.d/tv7r45.conf
  etc/logrotate.d/tv7r45
  usr/share/tv7r45/examples/station.toml
  usr/share/tv7r45/examples/shift.toml
)
if(MAN_PAGES)
  list(APPEND expected usr/share/man/man1/tv7r45.1.gz usr/share/man/man1/tv7r45-cli.1.gz)
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "package_test: `${ARGN}` failed (${rc}):\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

if(MODE STREQUAL "install")
  run(sh -c "umask 000 && exec \"$0\" --install \"$1\" --prefix \"$2\""
      ${CMAKE_COMMAND} ${BUILD_DIR} ${WORK_DIR}/usr)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
  set(rule ${WORK_DIR}/usr/lib/udev/rules.d/60-tv7r45.rules)
  # Lines like "755 d usr/bin": mode, type, path.
  run(find ${WORK_DIR}/usr -printf "%m %y %P\n")
  string(REPLACE "\n" ";" modes "${out}")
  foreach(line IN LISTS modes)
    if(line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^[0-9]+ d " OR line MATCHES " bin/")
      set(want 755)
    else()
      set(want 644)
    endif()
    if(NOT line MATCHES "^${want} ")
      message(FATAL_ERROR "package_test: under umask 000 want mode ${want}: ${line}")
    endif()
  endforeach()
elseif(MODE STREQUAL "deb")
  run(${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
  file(GLOB debs ${WORK_DIR}/tv7r45_*.deb)
  list(LENGTH debs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "package_test: expected one tv7r45_*.deb in ${WORK_DIR}, found ${count}")
  endif()
  run(dpkg-deb -c ${debs})
  # Lines like "-rw-r--r-- root/root  123 2024-01-01 00:00 ./usr/share/...": files only.
  string(REGEX MATCHALL "(^|\n)-[^\n]* \\./[^\n]+" entries "${out}")
  set(files)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".* \\./" "" path "${entry}")
    list(APPEND files ${path})
    if(NOT entry MATCHES "root/root" OR (path MATCHES "\\.rules$" AND NOT entry MATCHES "-rw-r--r--"))
      message(FATAL_ERROR "package_test: wrong owner or mode: ${entry}")
    endif()
  endforeach()
  run(dpkg-deb -f ${debs} Package Depends)
  # The library dependencies come from dpkg-shlibdeps; without them the program would not start.
  foreach(field "Package: tv7r45" "Depends: .*libqt6widgets6" "Depends: .*libhidapi-hidraw0"
                "Depends: .*libudev1")
    if(NOT out MATCHES "${field}")
      message(FATAL_ERROR "package_test: control lacks '${field}':\n${out}")
    endif()
  endforeach()
  set(rule)
else()
  message(FATAL_ERROR "package_test: unknown MODE ${MODE}")
endif()

list(SORT files)
list(SORT expected)
if(NOT files STREQUAL expected)
  string(REPLACE ";" "\n  " files_text "${files}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR
          "package_test: installed files differ\nexpected:\n  ${expected_text}\ngot:\n  ${files_text}")
endif()

# Access comes from the seat (uaccess) and the station's group, never from others' mode bits.
if(rule)
  file(READ ${rule} text)
  if(NOT text MATCHES "TAG\\+=\"uaccess\"" OR NOT text MATCHES "GROUP=\"tv7r45\"" OR
     text MATCHES "MODE=\"0?[0-7][0-7][1-7]\"")
    message(FATAL_ERROR "package_test: the udev rule must tag uaccess, give group tv7r45 the board "
                        "and leave others no access")
  endif()
endif()
