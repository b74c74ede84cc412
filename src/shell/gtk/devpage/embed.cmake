# Writes the embedded-file table: each file Brotli-compressed into a byte array, and the base64
# SHA-256 of the module script. Run with -P; lists come separated by "|".
string(REPLACE "|" ";" files "${FILES}")
string(REPLACE "|" ";" mimes "${MIMES}")

# Base64 of a hex string (whole bytes).
function(hex_to_base64 hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" len)
  set(result "")
  set(i 0)
  while(i LESS len)
    math(EXPR remaining "${len} - ${i}")
    set(chunk_len 6)
    if(remaining LESS 6)
      set(chunk_len ${remaining})
    endif()
    string(SUBSTRING "${hex}" ${i} ${chunk_len} chunk)
    math(EXPR bytes "${chunk_len} / 2")
    # Pad the group to three bytes.
    while(chunk_len LESS 6)
      string(APPEND chunk "00")
      math(EXPR chunk_len "${chunk_len} + 2")
    endwhile()
    math(EXPR value "0x${chunk}")
    foreach(shift 18 12 6 0)
      math(EXPR index "(${value} >> ${shift}) & 63")
      string(SUBSTRING "${alphabet}" ${index} 1 c)
      list(APPEND group "${c}")
    endforeach()
    list(GET group 0 a)
    list(GET group 1 b)
    list(GET group 2 c)
    list(GET group 3 d)
    set(group "")
    if(bytes EQUAL 1)
      string(APPEND result "${a}${b}==")
    elseif(bytes EQUAL 2)
      string(APPEND result "${a}${b}${c}=")
    else()
      string(APPEND result "${a}${b}${c}${d}")
    endif()
    math(EXPR i "${i} + 6")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(arrays "")
set(table "")
set(n 0)
foreach(file IN LISTS files)
  list(GET mimes ${n} mime)
  set(compressed "${OUT}.${n}.br")
  execute_process(COMMAND ${BROTLI} -q 11 -c ${DIR}/${file} OUTPUT_FILE ${compressed}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "brotli failed on ${file}")
  endif()
  file(READ ${compressed} hex HEX)
  file(REMOVE ${compressed})
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const uint8_t k${n}[] = {${bytes}};\n")
  string(APPEND table "    {\"/${file}\", \"${mime}\", {k${n}, sizeof k${n}}},\n")
  math(EXPR n "${n} + 1")
endforeach()

file(SHA256 ${DIR}/${SCRIPT} digest)
hex_to_base64(${digest} script_hash)

file(WRITE ${OUT} "// Generated from the development page; do not edit.
#include \"shell/manifest.hpp\"

namespace tavo::manifest {
namespace {
${arrays}
const Asset kAssets[] = {
${table}};
}  // namespace

std::span<const Asset> embedded_assets() { return kAssets; }
std::string_view script_sha256_base64() { return \"${script_hash}\"; }

}  // namespace tavo::manifest
")
