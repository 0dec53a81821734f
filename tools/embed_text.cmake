# Turns a text file into a header holding it as a raw string literal.
file(READ ${IN} CONTENT)
file(WRITE ${OUT} "#pragma once\n// Generated from ${IN}; do not edit.\nnamespace kavaro::database {\ninline constexpr const char* ${NAME} = R\"__SQL__(${CONTENT})__SQL__\";\n}\n")
