// libtiff over bytes in memory, for the decoder (reading a span in place) and
// the encoder (growing a buffer): one set of client callbacks, with the first
// error libtiff reports kept as the message.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <tiffio.h>

namespace tarnel::platform {

struct TiffMemory {
  std::span<const uint8_t> input;          // read from, when `output` is null
  std::vector<uint8_t>* output = nullptr;  // written to and read back, when set
  uint64_t pos = 0;
  std::string error;
};

// Opens `memory` with libtiff's mode ("r…" reads `input`, "w" writes `output`);
// null with `memory.error` set when libtiff refuses it.
TIFF* open_tiff_memory(TiffMemory& memory, const char* mode);

}  // namespace tarnel::platform
