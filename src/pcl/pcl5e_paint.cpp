/*
 * Turns pen and brush paints into PCL and GL/2 commands, using the generator's record of what the
 * printer already holds. A pen's colour or tile takes effect in GL/2 at once, while a brush is
 * only stored, apart from the download of its tile, until pcl5eSelectFill makes it effective. The
 * two sides meet in a pair of selected flags, one for PCL and one for GL/2: the paint functions
 * clear both, and a fill selection sets the one of the active language. A paint must therefore be
 * handled before the fill that uses it, and code that disturbs the printer's fill has to clear the
 * flags.
 */
#include "pcl/pcl5e_paint.h"

#include <vector>

#include "graphics/bitmap.h"
#include "graphics/color.h"
#include "graphics/dither_matrix.h"
#include "graphics/paint.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_expand.h"
#include "pcl/pcl5e_frame.h"
#include "pcl/pcl5e_gl2.h"
#include "pcl/pcl5e_members.h"
#include "pcl/pcl5e_raster.h"
#include "pcl/pcl_ids.h"

namespace pcl {

using frame::kHpglPalette;

namespace {

constexpr uint8_t kBlack = 0;
constexpr uint8_t kWhite = 255;
constexpr int32_t kFullShade = 100;
// Values of the GL/2 FT command. Here type 1 is sent without a parameter, type 10 with a
// percentage and type 22 with a pattern id.
constexpr int32_t kFillTypeSolid = 1;
constexpr int32_t kFillTypeShading = 10;
constexpr int32_t kFillTypeUser = 22;
constexpr int32_t kScreenShading = 1;

// The zero defaults make a fresh value black; pcl5eSelectFill relies on this when the raster
// operation ignores the pattern.
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

bool isBlack(const Rgb& c) { return c.r == kBlack && c.g == kBlack && c.b == kBlack; }
bool isWhite(const Rgb& c) { return c.r == kWhite && c.g == kWhite && c.b == kWhite; }

// The job's own conversion wins when one is set, so fills and dithered patterns get their greys by
// the same rule.
uint8_t grayOf(GPcl5e& g, const Rgb& c) {
    GrayConversion convert = pcl5eMembers(g).grayConversion ? pcl5eMembers(g).grayConversion : defaultGray;
    return convert(c.r, c.g, c.b);
}

// Both flags go together because a changed paint is out of date in either language; each language
// then selects its fill again when it next draws.
void clearSelected(GPcl5eMembers& m) {
    m.hpglFillSelected = 0;
    m.pclFillSelected = 0;
}

// A fill type with its parameter (a pattern id or a shading percentage),
// sent only when either differs from what was last sent; the character
// fill mode that fills with it goes out once after the fill types were
// reset (a new page).
void selectFillTypeWith(GPcl5e& g, int32_t type, int32_t parameter) {
    GPcl5eMembers& m = pcl5eMembers(g);
    // Tested before fillTypeSent is overwritten below: 0 means no fill type has been sent since
    // the reset, so CF2 is due again as well.
    if (m.fillTypeSent == 0) m.characterFillSent = 0;
    if (type != m.fillTypeSent || parameter != m.fillParameterSent) {
        pcl5eEnterHpgl(g, 0);
        putCommand(g, "FT%fE%A0,%fA%A0", {{'E', type}, {'A', parameter}});
        m.fillTypeSent = saturate16(type);
        m.fillParameterSent = parameter;
    }
    if (!m.characterFillSent) {
        putCommand(g, "CF2");
        m.characterFillSent = 1;
    }
}

// Runs `body` in PCL and goes back to the language active before.
template <class Body>
void inPcl(GPcl5e& g, Body body) {
    const bool wasInHpgl = pcl5eMembers(g).inHpgl != 0;
    pcl5eLeaveHpgl(g, 0, false);
    body();
    if (wasInHpgl) pcl5eEnterHpgl(g, 0);
}

// The pattern or shading selection of the pattern path and of a grey on a
// monochrome printer: `id` a user pattern, or with `id` 0 a shading of
// `shade` percent.
void selectPatternFill(GPcl5e& g, int16_t id, int32_t shade) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (m.inHpgl) {
        if (m.hpglFillSelected) return;
        // An id of 0 or less means there is no pattern, so the shade percentage is used instead.
        if (id > 0)
            selectFillTypeWith(g, kFillTypeUser, id);
        else
            selectFillTypeWith(g, kFillTypeShading, shade);
        m.hpglFillSelected = 1;
    } else {
        if (m.pclFillSelected) return;
        if (id > 0)
            putCommand(g, "#1B*c%fA%A0G#1B*v4T", {{'A', id}});
        else
            putCommand(g, "#1B*c%fA%A0G#1B*v2T", {{'A', shade}});
        m.pclFillSelected = 1;
    }
}

// Black and white on a monochrome printer: solid black or white in PCL,
// a shading of 100 or 0 percent in GL/2.
void selectBlackOrWhite(GPcl5e& g, bool black) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (m.inHpgl) {
        if (m.hpglFillSelected) return;
        selectFillTypeWith(g, kFillTypeShading, black ? kFullShade : 0);
        m.hpglFillSelected = 1;
    } else {
        if (m.pclFillSelected) return;
        putCommand(g, black ? "#1B*v0T" : "#1B*v1T");
        m.pclFillSelected = 1;
    }
}

// Selects a solid colour for pen or brush `index`. The colour passed in is the brush's; for the
// pen index it is never sent, because either the printer's pen colour still holds or the
// remembered one replaces it.
void selectColorFill(GPcl5e& g, Rgb c, int32_t index, int32_t keepPalette) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const bool inHpgl = m.inHpgl != 0;
    const bool blackOrWhite = isBlack(c) || isWhite(c);
    uint8_t q = 1;
    // GL/2 normally uses its own palette. Black and white stay in palette 1 when that is already
    // selected, which saves a palette change.
    if (inHpgl && !m.graphicsUsePalette1 && !(blackOrWhite && m.paletteSent == 1)) q = kHpglPalette;
    GPcl5eSentColor& stored = index == gl2::kPaintIndexPen ? m.penColorSent : m.brushColorSent;
    bool resend = false;
    // The colour last sent lives in another palette, so it must be sent again in this one. A pen
    // takes back its remembered colour rather than the brush colour in `c`.
    if (stored.palette != q) {
        clearSelected(m);
        resend = true;
        if (index == gl2::kPaintIndexBrush)
            stored.red = static_cast<uint8_t>(~c.r);
        else
            c = Rgb{stored.red, stored.green, stored.blue};
    }
    if (m.colorMode == kColorModeGray) {
        const uint8_t gray = grayOf(g, c);
        c = Rgb{gray, gray, gray};
    }
    // A brush colour goes out when it changed or when this language has no fill selected. For the
    // pen index only a change of palette causes a resend.
    if (index == gl2::kPaintIndexBrush) {
        const bool selected = inHpgl ? m.hpglFillSelected != 0 : m.pclFillSelected != 0;
        if (!(c == Rgb{stored.red, stored.green, stored.blue}) || !selected) resend = true;
    }
    uint8_t remembered = m.paletteSent;
    // With keepPalette at 1 and nothing to send, the palette is left alone. Otherwise the colour
    // has to be defined while palette q is selected, and the raster path gets its former palette
    // back at the end.
    if (!(keepPalette == 1 && !resend)) {
        remembered = m.paletteSent;
        pcl5eSelectPalette(g, q);
    }
    if (inHpgl) {
        pcl5eSelectFillType(g, kFillTypeSolid);
        pcl5eSelectPen(g, index);
    }
    const Registers colour = {{'A', c.r}, {'B', c.g}, {'C', c.b}, {'D', index}};
    if (!inHpgl) {
        if (!m.pclFillSelected) {
            if (resend) putCommand(g, "#1B*v0T#1B*v%fA%A0a%fB%A0b%fC%A0c%fD%A0I#1B*v%fD%A0S", colour);
            m.pclFillSelected = 1;
        }
    } else if (!m.hpglFillSelected) {
        if (resend) {
            putCommand(g, "PC%fD%A0,%fA%A0,%fB%A0,%fC%A0", colour);
            // The PC command resets the pen's width, so the width has to follow it.
            if (index == gl2::kPaintIndexPen) pcl5eResendPenWidth(g);
        }
        m.hpglFillSelected = 1;
    }
    if (resend) {
        // Recorded before the palette is put back, so that the entry names the palette the colour
        // was sent in; the other order would force a resend at the next call.
        stored = GPcl5eSentColor{c.r, c.g, c.b, m.paletteSent};
        if (keepPalette == 1) pcl5eSelectPalette(g, remembered);
    }
}

}  // namespace

// Adding half of 255 rounds to the nearest percent: grey 128 gives (127 * 100 + 127) / 255 = 50,
// and grey 254 gives 227 / 255 = 0.
int32_t pcl5eShadePercent(uint8_t gray) { return ((kWhite - gray) * kFullShade + kWhite / 2) / kWhite; }

void pcl5eSelectPen(GPcl5e& g, int32_t pen) {
    GPcl5eMembers& m = pcl5eMembers(g);
    // Pattern fills set penSent to 0, which makes the next request for a pen from 1 up go out
    // again.
    if (pen == m.penSent) return;
    pcl5eEnterHpgl(g, 0);
    putCommand(g, "SP%fE%A0", {{'E', pen}});
    m.penSent = static_cast<uint8_t>(pen);
}

void pcl5eSelectFillType(GPcl5e& g, int32_t type) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (m.fillTypeSent == 0) m.characterFillSent = 0;
    // A negative fillParameterSent means the type was sent without a parameter. The same type sent
    // with a pattern id or percentage does not count as equal and is replaced.
    if (type == m.fillTypeSent && m.fillParameterSent < 0) return;
    pcl5eEnterHpgl(g, 0);
    putCommand(g, "FT%fE%A0", {{'E', type}});
    m.fillTypeSent = saturate16(type);
    m.fillParameterSent = -1;
}

// Builds the pattern by setting a dot for each matrix cell above the grey level, so darker greys
// set more dots. Along the way it finds the range of greys that give this same pattern, which the
// cache entry keeps.
int16_t pcl5eGrayPattern(GPcl5e& g, uint8_t red, uint8_t green, uint8_t blue) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const uint8_t gray = grayOf(g, Rgb{red, green, blue});
    if (const int16_t id = m.patternCache.findGray(gray)) return id;
    const GDitherMatrix* matrix = m.ditherMatrix;
    if (!matrix || !matrix->hasCells()) return 0;
    const int32_t w = matrix->width();
    const int32_t h = matrix->height();
    const int32_t slot = m.patternCache.allocate();
    // Ids start at 1, which leaves 0 free to mean that there is no pattern.
    const int16_t id = static_cast<int16_t>(slot + 1);
    // The pattern stands for greys from low up to, but not including, high. With cells 32, 96, 160
    // and 224 and grey 100, the cells 160 and 224 set dots, low ends at 96 and high at 160, so
    // greys 96 to 159 share it. High stays 256 when no cell is above the grey.
    int16_t low = 0;
    int16_t high = kWhite + 1;
    // Deviation: the pattern names the raster resolution, not always the
    // job's (pcl5eRasterResolution): in a 1200-dpi job it is the 600-dpi
    // printer's pattern, which the printer scales to its dots, its greys
    // those of the job's images, dithered in the same dots.
    inPcl(g, [&] {
        // The byte count is the 12-byte header plus h rows of whole bytes: a 16 by 16 matrix gives
        // 2 * 16 + 12 = 44. It must match what the loop below writes, or the printer would take
        // pattern data for commands or commands for pattern data.
        putCommand(g, "#1b*c%fA%A0G#1b*c%fB7+8/iC*12+%A0W#14#00#01#00%fC%I2%fB%I2%fD%I2%fD%I2",
                   {{'A', id}, {'B', w}, {'C', h}, {'D', pcl5eRasterResolution(m.resolutionY)}});
        std::vector<uint8_t> row(static_cast<std::size_t>((w + 7) / 8));
        for (int32_t r = 0; r < h; ++r) {
            // The row buffer is reused and dots are only ever set, so the bits of the row before
            // have to be cleared.
            std::fill(row.begin(), row.end(), uint8_t{0});
            for (int32_t c = 0; c < w; ++c) {
                // A square matrix is read transposed, as its cells were
                // laid out for; any other shape row by row, never outside
                // the matrix.
                const uint8_t value = w == h ? matrix->value(c, r) : matrix->value(r, c);
                if (value > gray) {
                    row[static_cast<std::size_t>(c / 8)] |= static_cast<uint8_t>(0x80u >> (c % 8));
                    if (value < high) high = value;
                } else if (value > low) {
                    low = value;
                }
            }
            pclStreamWrite(g.stream(), row.data(), static_cast<int32_t>(row.size()));
        }
    });
    m.patternCache.setEntry(slot, kPatternGray, kHpglPalette, low, high);
    return id;
}

int16_t pcl5eRasterPattern(GPcl5e& g, GRasterPaint& paint) {
    return pcl5eMembers(g).patternCache.rasterPattern(g, paint);
}

// Sends a pen colour straight away. A monochrome printer gets a screened vector command (SV) with
// a shading or pattern; other printers get a palette pen whose colour is sent only when it differs
// from the one remembered.
void pcl5eColorPenFromRgb(GPcl5e& g, uint8_t red, uint8_t green, uint8_t blue) {
    GPcl5eMembers& m = pcl5eMembers(g);
    m.penKind = gl2::kPaintColor;
    Rgb c{red, green, blue};
    if (m.colorMode == kColorModeMonochrome) {
        // Entered before the grey pattern is made: a download goes through PCL and comes back to
        // the language active before it, so the SV commands below still go out in GL/2.
        pcl5eEnterHpgl(g, 0);
        if (isBlack(c) || isWhite(c)) {
            putCommand(g, "SV1,%fA%A0", {{'A', isBlack(c) ? kFullShade : 0}});
        } else if (const int16_t id = pcl5eGrayPattern(g, red, green, blue)) {
            putCommand(g, "SV22,%fA%A0", {{'A', id}});
        } else {
            putCommand(g, "SV1,%fA%A0", {{'A', pcl5eShadePercent(grayOf(g, c))}});
        }
    } else {
        const uint8_t p = (m.graphicsUsePalette1 || ((isBlack(c) || isWhite(c)) && m.paletteSent == 1))
                              ? uint8_t{1}
                              : kHpglPalette;
        if (m.penColorSent.palette != p) m.penColorSent.red = static_cast<uint8_t>(~red);
        // The palette comes first, since both the pen number and its colour refer to the palette
        // in force.
        pcl5eSelectPalette(g, p);
        pcl5eEnterHpgl(g, 0);
        pcl5eSelectPen(g, gl2::kPaintIndexPen);
        if (m.colorMode == kColorModeGray) {
            const uint8_t gray = grayOf(g, c);
            c = Rgb{gray, gray, gray};
        }
        if (!(c == Rgb{m.penColorSent.red, m.penColorSent.green, m.penColorSent.blue})) {
            putCommand(g, "PC%fD%A0,%fA%A0,%fB%A0,%fC%A0",
                       {{'D', gl2::kPaintIndexPen}, {'A', c.r}, {'B', c.g}, {'C', c.b}});
            m.penColorSent = GPcl5eSentColor{c.r, c.g, c.b, m.paletteSent};
        }
    }
    clearSelected(m);
}

// Sends nothing, so the printer keeps the pen colour it has; only the paint kind changes and the
// fills are selected anew.
void pcl5eNoColorPen(GPcl5e& g) {
    GPcl5eMembers& m = pcl5eMembers(g);
    m.penKind = gl2::kPaintColor;
    clearSelected(m);
}

namespace {

// A tile that could not be downloaded fails the call that carried it (the
// fill goes on as a black brush's, which is not the tile): its failure is
// kept for the attribute's handler, unless one is kept already.
void keepUnsentPattern(GPcl5e& g, GRasterPaint& paint) {
    const GBitmap tile = paint.bitmap();
    // A null or zero-sized tile has nothing to download, so it is not counted as a failure.
    if (!tile.isNull() && tile.width() > 0 && tile.height() > 0) g.keepFailure(pipeline::kBadRasterStatus);
}

}  // namespace

uint16_t pcl5eRasterPaintAsPen(GPcl5e& g, GRasterPaint& paint) {
    GPcl5eMembers& m = pcl5eMembers(g);
    // Hatches and generated tiles may let the page show through; other tiles are opaque. The kind
    // stays a pattern even when the download fails.
    m.penKind = (paint.hatchFlag() | paint.generatedFlag()) != 0 ? gl2::kPaintPatternTransparent : gl2::kPaintPatternOpaque;
    const int16_t id = pcl5eRasterPattern(g, paint);
    if (id <= 0) keepUnsentPattern(g, paint);
    // Entered only after the tile has been dealt with, so that SV goes out in GL/2 whatever
    // language the download left active.
    pcl5eEnterHpgl(g, 0);
    if (id > 0)
        putCommand(g, "SV22,%fA%A0", {{'A', id}});
    else
        putCommand(g, "SV1,%fA%A0", {{'A', kFullShade}});
    clearSelected(m);
    // Pens and brushes share currentPattern, so a later pattern fill uses the tile handled last. A
    // failed download leaves it unchanged.
    if (id > 0) m.currentPattern = id;
    return 0;
}

void pcl5eColorBrushFromRgb(GPcl5e& g, const uint8_t* rgb) {
    GPcl5eMembers& m = pcl5eMembers(g);
    m.brushKind = gl2::kPaintColor;
    // Without a colour, pcl5eSelectFill falls back to the brush colour last sent.
    m.hasBrushColor = rgb ? 1 : 0;
    if (rgb) m.brushColor = GPcl5eSentColor{rgb[0], rgb[1], rgb[2], kNoPalette};
    clearSelected(m);
}

// Always answers 0; a tile that could not be sent is reported through the failure kept in the
// generator.
uint16_t pcl5eRasterPaintAsBrush(GPcl5e& g, GRasterPaint& paint) {
    GPcl5eMembers& m = pcl5eMembers(g);
    const int16_t id = pcl5eRasterPattern(g, paint);
    if (id <= 0) keepUnsentPattern(g, paint);
    if (id > 0) {
        m.brushKind =
            (paint.hatchFlag() | paint.generatedFlag()) != 0 ? gl2::kPaintPatternTransparent : gl2::kPaintPatternOpaque;
        m.currentPattern = id;
    } else {
        // A tile that cannot be downloaded fills as a black brush would.
        m.brushKind = gl2::kPaintColor;
        m.hasBrushColor = 1;
        m.brushColor = GPcl5eSentColor{kBlack, kBlack, kBlack, kNoPalette};
    }
    clearSelected(m);
    return 0;
}

// Patterns take the first branch unless the raster operation ignores them, and everything else
// ends as a plain colour or its grey. The selected flags make repeated fills with an unchanged
// paint cheap.
void pcl5eSelectFill(GPcl5e& g, int32_t kind, int32_t index, int32_t keepPalette) {
    GPcl5eMembers& m = pcl5eMembers(g);
    if (kind != gl2::kPaintColor && m.ropIgnoresPattern == 0) {
        if (kind == kPaintNone) return;
        pcl5eSelectPalette(g, m.patternCache.paletteOf(m.currentPattern));
        if (m.inHpgl && m.colorMode != kColorModeMonochrome && m.patternCache.isUncoloured(m.currentPattern)) {
            // Its lines print in the pen's colour: pen 1 of its palette.
            if (m.penSent != 1) clearSelected(m);
            pcl5eSelectPen(g, 1);
        } else if (m.penSent > 0) {
            // Forgetting the pen makes the next colour fill select its pen again, and the cleared
            // flags send the pattern now.
            clearSelected(m);
            m.penSent = 0;
        }
        selectPatternFill(g, m.currentPattern, 0);
        return;
    }
    Rgb c;
    // With ropIgnoresPattern at 1 the colour cannot affect the result, so black is used and no
    // brush colour is looked up.
    if (m.ropIgnoresPattern != 1) {
        const GPcl5eSentColor& source = m.hasBrushColor ? m.brushColor : m.brushColorSent;
        c = Rgb{source.red, source.green, source.blue};
    }
    if (m.colorMode == kColorModeMonochrome) {
        if (isBlack(c) || isWhite(c)) {
            selectBlackOrWhite(g, isBlack(c));
            return;
        }
        const bool selected = m.inHpgl ? m.hpglFillSelected != 0 : m.pclFillSelected != 0;
        // Checked before the pattern is looked up, so a fill already in force costs neither a grey
        // conversion nor a download.
        if (selected) return;
        const int16_t id = pcl5eGrayPattern(g, c.r, c.g, c.b);
        // The percentage counts only when the id is 0, that is, when there was no dither matrix.
        selectPatternFill(g, id, pcl5eShadePercent(grayOf(g, c)));
        return;
    }
    selectColorFill(g, c, index, keepPalette);
}

}  // namespace pcl

// --- The generator's paint handlers -----------------------------------------------------

namespace pcl {

uint16_t pcl5eColorPaintAsPen(GPcl5e& g, GColorPaint& paint) {
    uint8_t rgb[3];
    if (graphics::rgbBytes(paint.color(), rgb))
        pcl5eColorPenFromRgb(g, rgb[0], rgb[1], rgb[2]);
    else
        pcl5eNoColorPen(g);
    return 0;
}

uint16_t pcl5eColorPaintAsBrush(GPcl5e& g, GColorPaint& paint) {
    uint8_t rgb[3];
    // A null pointer stands for a paint without an RGB colour.
    pcl5eColorBrushFromRgb(g, graphics::rgbBytes(paint.color(), rgb) ? rgb : nullptr);
    return 0;
}

}  // namespace pcl

uint16_t GPcl5e::onColorPaintAsPen(GColorPaint& paint) { return pcl::pcl5eColorPaintAsPen(*this, paint); }

uint16_t GPcl5e::onRasterPaintAsPen(GRasterPaint& paint) { return pcl::pcl5eRasterPaintAsPen(*this, paint); }

uint16_t GPcl5e::onColorPaintAsBrush(GColorPaint& paint) { return pcl::pcl5eColorPaintAsBrush(*this, paint); }

uint16_t GPcl5e::onRasterPaintAsBrush(GRasterPaint& paint) { return pcl::pcl5eRasterPaintAsBrush(*this, paint); }

// Only the plain colour path looks at keepPalette; a pattern fill selects its pattern's palette
// even when it is 1.
void GPcl5e::selectFill(int32_t kind, int32_t index, int32_t keepPalette) {
    pcl::pcl5eSelectFill(*this, kind, index, keepPalette);
}
