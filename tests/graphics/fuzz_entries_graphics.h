// Fuzz entry functions of the graphics layer's untrusted-input readers: the
// LZW decoder and the run-length expander. A fuzzing frame calls them with
// arbitrary bytes (the driver's run time started, as for every driver
// object); they answer 0 and stop the process on a broken invariant.
#pragma once

#include <cstddef>
#include <cstdint>

int qvFuzzLzwDecode(const uint8_t* data, size_t size);
int qvFuzzRleExpand(const uint8_t* data, size_t size);
