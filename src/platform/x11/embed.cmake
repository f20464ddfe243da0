# Writes OUTPUT, a C++ source holding the bytes of INPUT as orvik::kBackgroundBmp.
# Without INPUT the array holds no picture (kBackgroundBmpSize is 0).
set(bytes "0x00")
set(size 0)
if(EXISTS "${INPUT}")
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  if(size GREATER 0)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  endif()
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from the editor's background picture; do not edit.\n"
  "#include \"background.h\"\n\n"
  "namespace orvik {\n"
  "const unsigned char kBackgroundBmp[] = {${bytes}};\n"
  "const size_t kBackgroundBmpSize = ${size};\n"
  "}  // namespace orvik\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
