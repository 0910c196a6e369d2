# Writes OUTPUT, a C++ source whose function NAMESPACE::FUNCTION() returns the text of INPUT.
file(READ "${INPUT}" content)
file(WRITE "${OUTPUT}"
"#include <string_view>\n"
"namespace ${NAMESPACE} {\n"
"std::string_view ${FUNCTION}() {\n"
"  return R\"iridane-text(${content})iridane-text\";\n"
"}\n"
"}  // namespace ${NAMESPACE}\n")
