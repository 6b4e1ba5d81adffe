# Writes OUTPUT, a C++ source that defines the bytes of INPUT as
#   const std::uint8_t ketro::detail::<SYMBOL>[] and const std::size_t ketro::detail::<SYMBOL>Size.
# Run as: cmake -DINPUT=... -DOUTPUT=... -DSYMBOL=... -P embed_bytes.cmake
foreach(var INPUT OUTPUT SYMBOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_bytes.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
# 16 bytes per line, then every byte as 0x.., for a readable, diff-free generated file.
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by embed_bytes.cmake. Do not edit.
#include <cstddef>
#include <cstdint>

namespace ketro::detail {

extern const std::uint8_t ${SYMBOL}[];
extern const std::size_t ${SYMBOL}Size;

const std::uint8_t ${SYMBOL}[] = {
${bytes}
};
const std::size_t ${SYMBOL}Size = sizeof(${SYMBOL});

}  // namespace ketro::detail
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
