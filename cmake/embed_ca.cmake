# Writes the PEM bundle IN as a C++ source OUT defining tickvane::feed::builtin_roots_pem().
file(READ ${IN} _pem HEX)
string(LENGTH "${_pem}" _len)
math(EXPR _bytes "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _arr "${_pem}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" _arr "${_arr}")
file(WRITE ${OUT} "// Generated from ${IN}; do not edit.\n#include <string_view>\nnamespace tickvane::feed {\nnamespace {\nconst char kRoots[] = {\n${_arr}\n0};\n}\nstd::string_view builtin_roots_pem() { return {kRoots, ${_bytes}}; }\n}\n")
