/*
 * Finds what the printer already holds for a font about to be printed. findDownloadFor walks a
 * download list, filters the entries by kind, face and source file, applies a test that depends on
 * the kind, and passes the first match to attachDownload, which gives the font a clone of its own.
 * findPrinterFont searches the printer's font lists instead, and printerFontCoverage looks up the
 * character table of a description found there.
 */
#include "fonts/font_match.h"

#include <cstring>

#include "fonts/download_handle.h"
#include "fonts/download_list.h"
#include "fonts/download_record.h"

namespace fonts {

bool sameFace(const RWCString& a, const RWCString& b) {
    // The length test comes first, so memcmp never reads past the shorter name; case and embedded
    // zero bytes count as differences.
    return a.length() == b.length() && std::memcmp(a.data(), b.data(), a.length()) == 0;
}

bool sameFontFile(const GDownloadHandle& download, const GFont& font) {
    const GDownloadRecord* record = download.record();
    // A handle without a record matches no font, not even one whose file identity is 0.
    return record && record->sourceFile() == font.fileIdentity();
}

bool sameRendering(const GTextMetrics& m, const GFontParams& p, const GTextMetrics& em, const GFontParams& ep) {
    return m.emHeight == em.emHeight && p.effectiveItalic == ep.effectiveItalic &&
           p.effectiveWeight == ep.effectiveWeight && m.vertical == em.vertical &&
           p.renderAngle.toFloat() == ep.renderAngle.toFloat() && m.scaleX.toFloat() == em.scaleX.toFloat() &&
           m.scaleY.toFloat() == em.scaleY.toFloat() && p.mirrorsX() == ep.mirrorsX() &&
           p.mirrorsY() == ep.mirrorsY();
}

GDownloadHandle* findDownloadFor(const GDownloadList& list, GFont& font, ScalablePrinterFont scalable) {
    const GTextMetrics* metrics = font.textMetrics();
    const GFontParams* params = font.renderAttributes();
    // Without an implementation there is nothing to attach a handle to.
    if (!metrics || !params || !font.implementation()) return nullptr;
    const int32_t type = font.fontType();
    // The printer-font flag is tested before the type, so a TrueType font printed with a printer
    // font looks for a resident entry, not a TrueType one.
    int32_t wanted = kDownloadBitmap;
    if (params->renderFlags & kRenderPrinterFont)
        wanted = kDownloadResident;
    else if (type & kFontTypeTrueTypeBit)
        wanted = kDownloadTrueType;

    for (const GDownloadList::Entry* entry = list.first(); entry; entry = entry->next) {
        GDownloadHandle* handle = entry->handle;
        if (!handle || handle->kind() != wanted) continue;
        const GTextMetrics& em = entry->metrics;
        const GFontParams& ep = entry->params;
        if (!sameFace(em.faceName, metrics->faceName) || em.italic != metrics->italic || em.weight != metrics->weight ||
            em.charSet != metrics->charSet || !sameFontFile(*handle, font))
            continue;
        // A null `scalable` leaves resident entries to sameRendering alone. A font with neither
        // the printer flag nor a type bit set wants kind bitmap but fails the type test below, so
        // it gets null.
        bool match = false;
        if (wanted == kDownloadResident)
            match = (scalable && scalable(*handle)) || sameRendering(*metrics, *params, em, ep);
        else if (wanted == kDownloadTrueType)
            match = em.vertical == metrics->vertical;
        else
            match = (type & kFontTypeBitmapBit) && sameRendering(*metrics, *params, em, ep);
        if (match) return attachDownload(font, *handle);
    }
    return nullptr;
}

GDownloadHandle* attachDownload(GFont& font, const GDownloadHandle& download) {
    GDownloadHandle* clone = download.clone();
    // Cloning comes before the old handle is deleted: a failed clone leaves the font with the
    // handle it had, and `download` may even be that handle.
    if (!clone) return nullptr;
    // The implementation owns its handle: one it held before is its to
    // delete now.
    delete font.takeDownloadRecord();
    font.setDownloadRecord(clone);
    return clone;
}

const GDeviceFontDescription* findPrinterFont(GDeviceFontListComposite* lists, GDeviceFontList::Predicate predicate,
                                              void* userData, GDeviceFontList** listOut) {
    if (!lists) return nullptr;
    for (uint32_t i = 0; i < lists->listCount(); ++i) {
        GDeviceFontList* list = lists->fontListAt(i);
        const GDeviceFontDescription* found = nullptr;
        // A nonzero answer counts only together with a description; otherwise the search goes on
        // with the next list.
        if (list && list->findDescription(predicate, userData, &found) && found) {
            // Written on a hit only, so without one the caller's variable keeps its old value.
            if (listOut) *listOut = list;
            return found;
        }
    }
    return nullptr;
}

const uint16_t* printerFontCoverage(const GDeviceFontList& list, const GDeviceFontDescription& font,
                                    int32_t coverageMode, int32_t charSet) {
    const RWCString* text = nullptr;
    // Modes other than 0 and 1, and mode 0 for a font whose code is 0, leave `text` null and so
    // answer null.
    if (coverageMode == 0 && font.fontCode() != 0) text = list.mapFontCode(font.fontCode());
    if (coverageMode == 1) text = list.mapSymbolSet(static_cast<uint32_t>(charSet));
    if (!text || text->length() < 2 || reinterpret_cast<uintptr_t>(text->data()) % alignof(uint16_t) != 0)
        return nullptr;
    const auto* table = reinterpret_cast<const uint16_t*>(text->data());
    // A first word of 5 asks for 10 bytes: a text of length 10 passes, one of length 9 answers
    // null. The table points into the text and is not a copy.
    return uint32_t{table[0]} * 2 <= text->length() ? table : nullptr;
}

}  // namespace fonts
