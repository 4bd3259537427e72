# Writes a C++ source that holds the bytes of INPUT as the array kEmbeddedImageBytes.
# cmake -DINPUT=image.bin -DOUTPUT=embedded_image_data.cpp -P embed_image.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
# Sixteen bytes a line keeps the generated file readable and the compiler quick.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the firmware image by embed_image.cmake; do not edit.\n"
  "#include \"resources/embedded_image.h\"\n\n"
  "namespace {\n"
  "alignas(64) constexpr std::uint8_t kBytes[${size} + 1] = {\n${bytes}\n0};\n"
  "}  // namespace\n\n"
  "std::span<const std::uint8_t> EmbeddedImageBytes() {\n"
  "  return {kBytes, ${size}};\n"
  "}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
