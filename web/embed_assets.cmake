# Writes a C++ source that holds the dashboard's files as byte arrays and a table of them by the
# path they are served at.
# cmake -DOUTPUT=web_assets_data.cpp -DASSETS="path|kind|file,..." -P embed_assets.cmake
# kind: html, js, css or svg.
set(type_html "text/html; charset=utf-8")
# Scripts as application/javascript, as browsers take them; answers are sent as they are, never
# compressed.
set(type_js "application/javascript; charset=utf-8")
set(type_css "text/css; charset=utf-8")
set(type_svg "image/svg+xml")
string(REPLACE "," ";" ASSETS "${ASSETS}")
set(arrays "")
set(entries "")
set(index 0)
foreach(asset IN LISTS ASSETS)
  string(REPLACE "|" ";" parts "${asset}")
  list(GET parts 0 served)
  list(GET parts 1 kind)
  set(type "${type_${kind}}")
  if(NOT type)
    message(FATAL_ERROR "unknown kind of file '${kind}' for ${served}")
  endif()
  list(GET parts 2 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Sixteen bytes a line keeps the generated file readable and the compiler quick.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "constexpr unsigned char kAsset${index}[${size} + 1] = {\n${bytes}\n0};\n")
  string(APPEND entries "    {\"${served}\", \"${type}\", {kAsset${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the dashboard's files by embed_assets.cmake; do not edit.\n"
  "#include \"web/web_assets.h\"\n\n"
  "namespace {\n${arrays}\n"
  "constexpr WebAsset kAssets[] = {\n${entries}};\n"
  "}  // namespace\n\n"
  "std::span<const WebAsset> WebAssets() {\n"
  "  return kAssets;\n"
  "}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
