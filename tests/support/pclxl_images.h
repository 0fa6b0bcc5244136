// The images and raster patterns of a PCL XL stream, decoded as a printer
// would read them (from the public format): each BeginImage or
// BeginRastPattern with its ReadImage (ReadRastPattern) blocks, their data
// expanded by CompressMode (0 none, 1 run-length, 2 JPEG, 3 delta row) into
// the rows of the source size, each row padded to four bytes on the wire
// and given here without the padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/pclxl_reader.h"

namespace qvtest {

struct XlImage {
    bool pattern = false;
    int width = 0, height = 0;
    int bits = 0;        // per component: 1, 4 or 8
    int components = 1;  // 1 gray, 3 RGB (of the colour space in force)
    bool indexed = false;
    std::vector<uint8_t> palette;  // the colour space's, as sent
    int destinationWidth = 0, destinationHeight = 0;
    int x = 0, y = 0;              // the cursor at BeginImage
    std::vector<int> modes;        // CompressMode of each block
    std::vector<std::vector<uint8_t>> rows;
    std::vector<std::string> errors;  // what did not decode

    // Bytes of one row without padding.
    std::size_t rowBytes() const;
    // The gray level (0 black .. 255 white) of a pixel, through the
    // palette when indexed.
    int gray(int x, int y) const;
};

std::vector<XlImage> decodeImages(const PclXlReader& reader);

// The decoders on their own, for tests of encoders: PackBits into `out`
// (false for data that stop inside an item); PCL XL delta rows (each with
// its two-byte length) against `seed`, one row each, of `rowBytes` bytes.
bool unpackRunLength(const std::vector<uint8_t>& data, std::vector<uint8_t>& out);
bool applyDeltaRows(const std::vector<uint8_t>& data, std::size_t rowBytes, std::vector<uint8_t>& seed,
                    std::vector<std::vector<uint8_t>>& rows);
// Baseline JPEG through libjpeg: the pixels row by row, and their
// components; false when it does not decode.
bool decodeJpeg(const std::vector<uint8_t>& data, int& width, int& height, int& components,
                std::vector<uint8_t>& pixels);

}  // namespace qvtest
