# Writes a program's manual page with help2man from the program's own --help and --version. With
# SUBCOMMANDS=ON each subcommand's help (as the "Subcommands:" lists name them, nested ones too)
# follows as a section of its own, without the options and exit codes that every subcommand's
# help repeats from the program's. Run with cmake -P:
#   HELP2MAN  the help2man program
#   PROGRAM   the built program
#   SUMMARY   the page's one line in NAME
#   SEE_ALSO  the other page, as NAME(SECTION)
#   OUTPUT    the page to write
foreach(var HELP2MAN PROGRAM SUMMARY SEE_ALSO OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "man_page: ${var} not set")
  endif()
endforeach()

get_filename_component(program_dir ${PROGRAM} DIRECTORY)
get_filename_component(program_name ${PROGRAM} NAME)
# help2man runs the program through the shell and names the page after it: run it by a plain
# name from its own folder, whatever the build folder's path holds.
set(program ./${program_name})

function(run out_var)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${program_dir}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "man_page: `${ARGN}` failed (${rc}):\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# The subcommands under `words` (a path such as "history"), then theirs, depth first.
function(subcommands_under words out_var)
  string(REPLACE " " ";" args "${words}")
  run(help ${program} ${args} --help)
  set(found)
  if(help MATCHES "\nSubcommands:\n(( [^\n]*\n)+)")
    string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^  ([a-z][a-z0-9-]*) ")
        string(STRIP "${words} ${CMAKE_MATCH_1}" path)
        list(APPEND found "${path}")
        subcommands_under("${path}" nested)
        list(APPEND found ${nested})
      endif()
    endforeach()
  endif()
  set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# The programs write UTF-8 (the window's name is Russian); help2man's own default, C, would
# turn it into question marks.
set(page_args -N --no-discard-stderr --locale=C.UTF-8)
set(include_text "")
if(SUBCOMMANDS)
  subcommands_under("" paths)
  if(NOT paths)
    message(FATAL_ERROR "man_page: ${program_name} --help lists no subcommands")
  endif()
  string(APPEND include_text
         "[SUBCOMMANDS]\nEvery subcommand takes the options above too, before or after its name.\n")
  foreach(path IN LISTS paths)
    run(page ${HELP2MAN} ${page_args} "--help-option=${path} --help" ${program})
    string(FIND "${page}" "\n.SH SYNOPSIS\n" begin)
    string(FIND "${page}" "\n.SS \"Options of every subcommand:\"\n" end)
    if(begin EQUAL -1 OR end EQUAL -1)
      message(FATAL_ERROR "man_page: no synopsis or program options in the help of ${path}")
    endif()
    math(EXPR begin "${begin} + 14")
    math(EXPR length "${end} - ${begin}")
    string(SUBSTRING "${page}" ${begin} ${length} body)
    string(REPLACE "\n.SH DESCRIPTION\n" "\n.PP\n" body "${body}")
    string(REPLACE "\n.SH OPTIONS\n" "\n.PP\n\\fBOptions:\\fR\n" body "\n${body}")
    string(REGEX REPLACE "\n\\.SS \"([^\"\n]*)\"\n" "\n.PP\n\\\\fB\\1\\\\fR\n" body "${body}")
    string(APPEND include_text ".SS \"${program_name} ${path}\"${body}\n")
  endforeach()
endif()
string(REGEX REPLACE "^(.*)\\((.*)\\)$" ".BR \\1 (\\2)" see_also "${SEE_ALSO}")
string(APPEND include_text "[SEE ALSO]\n${see_also}\n")

get_filename_component(output_dir ${OUTPUT} DIRECTORY)
set(include_file ${output_dir}/${program_name}.h2m)
file(WRITE ${include_file} "${include_text}")
run(ignored ${HELP2MAN} ${page_args} --name=${SUMMARY} --include=${include_file}
    --output=${OUTPUT} ${program})
