// PCL raster images of the PCL 5e generator: a bitmap goes through the
// raster pipeline (clip, resample, dither, encode) and out as PCL raster
// rows gathered into chunks of under 32512 bytes, each written to the byte
// stream at once; or, in pattern mode, as the rows of a user-defined
// pattern.
//
// Compression: monochrome rasters start with TIFF PackBits (method 2);
// colour and grey rasters use the adaptive method 5 for rows of at most
// 10836 bytes (unless the device renders its graphics as raster), else
// start with PackBits for one bit per pixel and delta row (method 3) for
// more. Outside method 5 each row goes in the smallest of PackBits, delta
// row and uncompressed form, the method switched between rows where that
// pays for its command.
// Method 5 sends one row-data command per chunk with the seed row starting
// from zero in each.
#pragma once

#include <cstdint>

#include "graphics/bitmap.h"
#include "graphics/rect16.h"

class GClip;
class GPaletteTable;
class GPcl5e;
class GRasterGraphic;
class GRasterPaint;

namespace pcl {

inline constexpr int32_t kRasterChunkLimit = 32512;   // a chunk closes before this
inline constexpr int32_t kRasterRowHeader = 16;       // room for one row command
inline constexpr uint32_t kAdaptiveRowLimit = 10836;  // longest row method 5 takes
inline constexpr int32_t kMethodNone = 0;             // pattern rows
inline constexpr int32_t kMethodUncompressed = 0;     // a row as it is
inline constexpr int32_t kMethodTiff = 2;
inline constexpr int32_t kMethodDeltaRow = 3;
inline constexpr int32_t kMethodAdaptive = 5;

struct GPcl5eRaster {
    GBitmap bitmap;
    const GClip* clip = nullptr;
    GRect16 source;
    GRect16 destination;
    int32_t patternMode = 0;
    int16_t patternId = 0;
    int32_t preScaled = 0;
    // Set to 1 when the pattern download went out (pattern mode only).
    int32_t* patternSent = nullptr;
    // In colour modes, a one-bit pattern sent with this resolution (dots
    // per inch) whose 1 bits print in the pen's colour; 0: a pattern of
    // palette indices at the printer's pattern grid.
    int32_t uncolouredResolution = 0;
};

// Whether a rectangle holds no pixel.
bool isEmpty(const GRect16& r);

// The raster graphics resolutions PCL 5e takes, in dots per inch.
inline constexpr uint16_t kRasterResolutions[] = {75, 100, 150, 200, 300, 600};
// The resolution rasters and user patterns go at in a job of `resolution`
// dots per inch: the job's own where PCL 5e takes it, else the largest it
// takes below it (the smallest, for a job coarser than all). Images are
// reduced to its dots; patterns are made in them, their header naming it,
// and the printer scales them to its own.
uint16_t pcl5eRasterResolution(uint16_t resolution);

// The compression method a raster starts with: kMethodNone in pattern
// mode, else by colour mode, the bitmap's bits per pixel and width, and
// whether the device renders its graphics as raster (no adaptive blocks
// then).
int32_t pcl5eRasterMethod(int32_t colorMode, int32_t patternMode, uint32_t bitsPerPixel, uint32_t width,
                          int32_t rasterGraphics = 0);

// The palette of a raster's rows in colour modes 0 and 1: an indexed
// palette (1, 4 or 8 bits; 8 bits without a palette take 256 greys) is
// downloaded as palette 4, 5 or 6 (7, 8 or 9 for a pattern) and answers 1;
// anything else selects palette 3 (2 for a pattern) and answers 0. Answers
// -1, having sent nothing, when there is no memory for the 256 greys.
int32_t pcl5eSelectRasterPalette(GPcl5e& generator, const GPaletteTable* palette, uint32_t bitsPerPixel,
                                 int32_t patternMode);
// Selects the palette id and downloads the palette's first 2^bits colours
// into it (black where the palette has fewer), unless the same colours were
// the last downloaded into that id.
void pcl5eDownloadPalette(GPcl5e& generator, uint32_t bitsPerPixel, uint8_t id, const GPaletteTable* palette);

// The page's colour set-up: the colour mode from the printer's colour
// capability and the job's colour choice, and in the colour and grey modes
// the nine palettes (text and graphics, graphics, 24-bit images, 1/4/8-bit
// images, 1/4/8-bit patterns) with the colour treatment and rendering of
// their object type when the job makes colour-smart choices; palette 1 is
// selected afterwards.
void pcl5eSetUpColor(GPcl5e& generator);

// The bitmap to draw for a stored one: an LZW-compressed bitmap expanded
// into a new one (same bounds, format and a copy of its palette, rows of
// four-byte multiples) when its data expand to exactly that size; otherwise
// the bitmap itself. When that is for want of memory (not for the data),
// `lacksMemory` (when given) is set.
GBitmap expandedBitmap(const GBitmap& bitmap, bool* lacksMemory = nullptr);

// Draws the raster (nothing for an empty destination or a compressed bitmap
// that does not expand). A raster that started always ends with "*rC", also
// when the pipeline stops early or a row does not fit a chunk (such a row
// gets a chunk of its own). Answers 0, or kStatusNoMemory when an
// allocation the drawing needs failed: the image would print otherwise or
// not at all, so nothing more of it is sent (a raster cut short is not
// ended) and the caller fails the command.
uint16_t pcl5eDrawRaster(GPcl5e& generator, const GPcl5eRaster& raster);

// The generator's raster handler: the raster's part visible on the
// imageable area and inside the clip's box is drawn, once per rectangle of
// a clip list (none for an empty list). Answers the write status, or the
// drawing's failure.
uint16_t pcl5eRaster(GPcl5e& generator, GRasterGraphic& graphic);
// GPcl5e::drawRaster: a bitmap as a raster image, or in pattern mode as
// the user pattern `patternId` (low 16 bits); in pattern mode 1 when the
// download went out, else 1 for an image.
int32_t pcl5eDrawBitmap(GPcl5e& generator, GBitmap bitmap, const GClip* clip, GRect16 source, GRect16 destination,
                        int32_t patternMode, int32_t patternId, int32_t preScaled);

// Patterns. A pattern download declares its size, so it is always complete:
// rows the pipeline does not deliver go out as zero bytes. A colour or grey
// pattern goes in format 1, which takes 1 or 8 bits per pixel only: deeper
// or 4-bit tiles are sent as 8-bit indices (see pcl5ePatternBitmap); a
// monochrome one in format 20 with one dithered bit per pixel. A tile that
// cannot be brought into such a form is not sent at all.

// The largest tile side a raster paint is downloaded with (a tile this
// large is no pattern anyone asked for; PCL takes 16-bit sizes).
inline constexpr uint32_t kMaxPatternTileSide = 4096;

// A tile in a form format 1 takes: 1 and 8 bits per pixel as they are; 4
// bits as 8-bit indices into the same palette (without a palette, as 8-bit
// grey levels); 24 bits as 8-bit indices of a palette of 8 reds x 8 greens
// x 4 blues. An empty bitmap when memory runs out.
GBitmap pcl5ePatternBitmap(const GBitmap& bitmap);

// Downloads a raster paint's tile as user pattern `id` (see
// GPcl5e::drawRasterPattern).
// Answers kSentUncoloured for a pattern whose 1 bits print in pen 1's
// colour of its palette.
int32_t pcl5eDrawRasterPattern(GPcl5e& generator, GRasterPaint& paint, int16_t id, uint8_t& palette);
inline constexpr int32_t kSentUncoloured = 2;

}  // namespace pcl
