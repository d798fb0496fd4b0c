# Writes OUT, a C++ source defining platform::http::compiled_root_pem() over the bytes of IN.
# Run as: cmake -DIN=<pem> -DOUT=<cpp> -P embed_pem.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One line per 32 bytes keeps the generated file readable in a diff viewer.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from certs/roots.pem by embed_pem.cmake; do not edit.\n"
  "#include \"platform/http/roots.hpp\"\n\n"
  "namespace platform::http {\nnamespace {\nconstexpr unsigned char kRootPem[${size}] = {\n"
  "${bytes}\n};\n}  // namespace\n\n"
  "std::string_view compiled_root_pem() {\n"
  "  return {reinterpret_cast<const char*>(kRootPem), sizeof kRootPem};\n}\n\n"
  "}  // namespace platform::http\n")
file(RENAME "${OUT}.tmp" "${OUT}")
