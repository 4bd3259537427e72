# The fonts the tests draw with: private fontconfig configurations, each over links to chosen
# files of the font packages that scripts/setup.sh installs, so that no other installed font
# package changes a test's result. Every test draws with the set "standard" (ctest sets
# FONTCONFIG_FILE before the first test starts); the window's font table runs the main form
# once per set, each a family a Debian desktop commonly has, and once with them all.

set(TV7R45_FONTS_DIR ${CMAKE_BINARY_DIR}/fonts)
set(fonts_dejavu /usr/share/fonts/truetype/dejavu)
set(fonts_liberation /usr/share/fonts/truetype/liberation)
set(fonts_noto /usr/share/fonts/truetype/noto)
set(fonts_urw /usr/share/fonts/opentype/urw-base35)
set(fonts_lato /usr/share/fonts/truetype/lato)

# Each set: name, the family the window is expected to draw with, the generic families' faces
# (sans-serif, serif, monospace), then the font files.
set(TV7R45_FONT_SET_dejavu "DejaVu Sans" "DejaVu Sans" "DejaVu Serif" "DejaVu Sans Mono"
    ${fonts_dejavu}/DejaVuSans.ttf ${fonts_dejavu}/DejaVuSans-Bold.ttf ${fonts_dejavu}/DejaVuSerif.ttf
    ${fonts_dejavu}/DejaVuSerif-Bold.ttf ${fonts_dejavu}/DejaVuSansMono.ttf ${fonts_dejavu}/DejaVuSansMono-Bold.ttf)
set(TV7R45_FONT_SET_liberation "Liberation Sans" "Liberation Sans" "Liberation Serif"
    "Liberation Mono"
    ${fonts_liberation}/LiberationSans-Regular.ttf ${fonts_liberation}/LiberationSans-Bold.ttf
    ${fonts_liberation}/LiberationSerif-Regular.ttf ${fonts_liberation}/LiberationMono-Regular.ttf)
set(TV7R45_FONT_SET_noto "Noto Sans" "Noto Sans" "Noto Serif" "Noto Sans"
    ${fonts_noto}/NotoSans-Regular.ttf ${fonts_noto}/NotoSans-Bold.ttf ${fonts_noto}/NotoSerif-Regular.ttf)
# With the symbol faces of the set: a matcher left to itself may draw text in them.
set(TV7R45_FONT_SET_urw "Nimbus Sans" "Nimbus Sans" "Nimbus Roman" "Nimbus Mono PS"
    ${fonts_urw}/NimbusSans-Regular.otf ${fonts_urw}/NimbusSans-Bold.otf ${fonts_urw}/NimbusRoman-Regular.otf
    ${fonts_urw}/NimbusMonoPS-Regular.otf ${fonts_urw}/D050000L.otf ${fonts_urw}/StandardSymbolsPS.otf)
set(TV7R45_FONT_SET_lato "Lato" "Lato" "Lato" "Lato"
    ${fonts_lato}/Lato-Regular.ttf ${fonts_lato}/Lato-Bold.ttf)
set(desktop_files "")
foreach(set IN ITEMS dejavu liberation noto urw lato)
  list(SUBLIST TV7R45_FONT_SET_${set} 4 -1 files)
  list(APPEND desktop_files ${files})
endforeach()
set(TV7R45_FONT_SET_desktop "DejaVu Sans" "DejaVu Sans" "DejaVu Serif" "DejaVu Sans Mono"
    ${desktop_files})
# What every test draws with: DejaVu, and Liberation for where DejaVu cannot be brought to the
# window's designed widths (Wine's rasteriser).
list(SUBLIST TV7R45_FONT_SET_dejavu 4 -1 dejavu_files)
list(SUBLIST TV7R45_FONT_SET_liberation 4 -1 liberation_files)
set(TV7R45_FONT_SET_standard "DejaVu Sans" "DejaVu Sans" "DejaVu Serif" "DejaVu Sans Mono"
    ${dejavu_files} ${liberation_files})
set(TV7R45_FONT_SETS dejavu liberation noto urw lato desktop)

# Writes TV7R45_FONTS_DIR/NAME.conf; names the files that are missing in NAME_MISSING.
function(tv7r45_font_config name)
  list(GET TV7R45_FONT_SET_${name} 1 sans)
  list(GET TV7R45_FONT_SET_${name} 2 serif)
  list(GET TV7R45_FONT_SET_${name} 3 mono)
  list(SUBLIST TV7R45_FONT_SET_${name} 4 -1 files)
  set(faces ${TV7R45_FONTS_DIR}/${name}/faces)
  file(REMOVE_RECURSE ${faces})
  file(MAKE_DIRECTORY ${faces})
  set(missing "")
  foreach(file IN LISTS files)
    if(EXISTS ${file})
      cmake_path(GET file FILENAME file_name)
      file(CREATE_LINK ${file} ${faces}/${file_name} SYMBOLIC)
    else()
      list(APPEND missing ${file})
    endif()
  endforeach()
  set(aliases "")
  foreach(generic IN ITEMS "sans-serif;${sans}" "Sans Serif;${sans}" "sans;${sans}"
                           "serif;${serif}" "monospace;${mono}")
    list(GET generic 0 family)
    list(GET generic 1 face)
    string(APPEND aliases "  <alias binding=\"same\"><family>${family}</family>"
                          "<prefer><family>${face}</family></prefer></alias>\n")
  endforeach()
  file(WRITE ${TV7R45_FONTS_DIR}/${name}.conf
"<?xml version=\"1.0\"?>
<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">
<!-- Made by the build (cmake/test_fonts.cmake): only these faces; their cache stays here. -->
<fontconfig>
  <dir>${faces}</dir>
  <cachedir>${TV7R45_FONTS_DIR}/${name}/cache</cachedir>
  <match target=\"pattern\"><edit name=\"family\" mode=\"append_last\"><string>sans-serif</string></edit></match>
${aliases}</fontconfig>
")
  set(${name}_MISSING "${missing}" PARENT_SCOPE)
endfunction()

foreach(set IN LISTS TV7R45_FONT_SETS ITEMS standard)
  tv7r45_font_config(${set})
  if(${set}_MISSING)
    list(JOIN ${set}_MISSING ", " missing)
    message(WARNING "font set ${set}: ${missing} missing (scripts/setup.sh installs them): "
                    "the window's font table may fail for it")
  endif()
endforeach()

set(TV7R45_TEST_FONTS ${TV7R45_FONTS_DIR}/standard.conf)
file(WRITE ${TV7R45_FONTS_DIR}/test_env.cmake "set(ENV{FONTCONFIG_FILE} \"${TV7R45_TEST_FONTS}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${TV7R45_FONTS_DIR}/test_env.cmake)
