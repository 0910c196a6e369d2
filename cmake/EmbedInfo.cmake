# Writes OUTPUT, a C++ source that defines the embedded info dictionary from INPUT.
file(READ "${INPUT}" content)
file(WRITE "${OUTPUT}"
"#include <string_view>\n"
"namespace iridane {\n"
"std::string_view embeddedInfoDictionary() {\n"
"  return R\"iridane-info(${content})iridane-info\";\n"
"}\n"
"}  // namespace iridane\n")
