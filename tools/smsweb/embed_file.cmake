# Turns one file into a C++ source that holds its bytes: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P
# embed_file.cmake. The console's files are compiled into smsweb so that no file is opened to serve them.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(source_name "${INPUT}" NAME)
# A terminating zero keeps the array non-empty for an empty file; the size does not count it.
file(WRITE "${OUTPUT}.tmp"
     "// Generated from console/${source_name} by embed_file.cmake: edit that file instead.\n"
     "#include <cstddef>\n"
     "extern const unsigned char ${SYMBOL}[] = {${bytes}0x00};\n"
     "extern const std::size_t ${SYMBOL}_size = ${size};\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
