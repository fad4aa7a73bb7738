#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pictrim::fuzz {

// One of the tool's decoders, fed directly (not through the format sniffer), so that each
// fuzzer explores one reader.
enum class Reader { Bmp, Gif, Jpeg, Png, Tiff, Webp, Heif };

// The reader a name such as "bmp" or "jpeg" stands for (the corpus folders carry these names).
std::optional<Reader> readerNamed(std::string_view name);

// Opens the bytes as a file with the reader, then reads every row as the resizer would, asking
// for a reduced size first. Damaged input may fail; what counts is that nothing crashes, leaks or
// reads out of bounds (the sanitizers watch that). Rows are read only for pictures of at most
// 4 megapixels, so that the fuzzer's memory and time limits measure the readers and not the sizes a
// header may claim (those are covered by the memory budget's own tests).
void decode(Reader reader, const std::uint8_t* data, std::size_t size);

} // namespace pictrim::fuzz
