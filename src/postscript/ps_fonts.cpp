#include "postscript/ps_fonts.h"

#include <algorithm>
#include <cstdint>

#include "fonts/device_font_list.h"
#include "fonts/font.h"
#include "fonts/font_match.h"
#include "fonts/sfnt_writer.h"
#include "runtime/byte_order.h"
#include "postscript/post_script.h"
#include "postscript/ps_text.h"

// --- Character-code allocator -----------------------------------------------------------

namespace {
// The first compact code: 256 raised past the low bytes below 33.
constexpr uint16_t kFirstCompactCode = 0x121;
}  // namespace

GPSCharIdAllocator::GPSCharIdAllocator() { setNextId(kFirstCompactCode); }

uint16_t GPSCharIdAllocator::idFor(uint16_t code) {
    if (code <= 0xFF) return code;
    return GCharIdAllocator::idFor(code);
}

void GPSCharIdAllocator::reset() {
    GCharIdAllocator::reset();
    setNextId(kFirstCompactCode);
}

void GPSCharIdAllocator::advance() {
    // No code handed out has a low byte below 33: those are the control
    // codes and the space of every sub-font.
    uint16_t next = static_cast<uint16_t>(nextId() + 1);
    if ((next & 0xFF) == 0) next = static_cast<uint16_t>(next + 33);
    setNextId(next);
}

uint16_t GPSCharIdAllocator::freshId() {
    const uint16_t id = nextId();
    // Past the last code the count wraps into the codes that are their
    // own: none is handed out again.
    if (id < kFirstCompactCode) return 0;
    advance();
    return id;
}

// --- Records and handles ----------------------------------------------------------------

GPSDownloadRecord::GPSDownloadRecord(GPdlPeripheral* owner) : GDownloadRecord(owner) {}

GPSDownloadRecord::~GPSDownloadRecord() = default;

uint16_t GPSDownloadRecord::glyphCode(uint16_t glyph, GPSCharIdAllocator& ids) {
    if (const auto found = glyphCodes_.find(glyph); found != glyphCodes_.end()) return found->second;
    const uint16_t code = ids.freshId();
    if (code) glyphCodes_.emplace(glyph, code);
    return code;
}

void GPSDownloadRecord::setDeviceFont(const GDeviceFontDescription& description) {
    deviceFont_.reset(new GDeviceFontDescription(description));
    // A copy that lost its symbol sets for want of memory would choose
    // other characters: none is kept.
    if (deviceFont_ && !deviceFont_->isComplete()) deviceFont_.reset();
}

void GPSDownloadRecord::release() {
    if (size() == 0) return;
    if (auto* generator = dynamic_cast<GPostScript*>(owner()); generator && kind() != fonts::kDownloadResident)
        postscript::psDeleteFont(*generator, *this);
    subFonts_.reset();
    stringsSent_ = false;
    GDownloadRecord::release();
}

GPSDownloadHandle::GPSDownloadHandle(GPdlPeripheral* owner) : GDownloadHandle(new GPSDownloadRecord(owner)) {}

GDownloadHandle* GPSDownloadHandle::clone() const { return new GPSDownloadHandle(psRecord()); }

// --- The list ---------------------------------------------------------------------------

namespace {
// 1 printer-resident, 2 bitmap, 3 TrueType outlines.
int32_t categoryOfKind(int32_t kind) {
    if (kind == fonts::kDownloadResident) return 1;
    if (kind == fonts::kDownloadBitmap) return 2;
    return 3;
}
}  // namespace

int32_t GPSDownloadList::categoryOf(const GFont& font) const {
    if (font.renderFlags() & fonts::kRenderPrinterFont) return 1;
    return (font.fontType() & fonts::kFontTypeTrueTypeBit) && !trueTypeAsBitmaps_ ? 3 : 2;
}

GDownloadHandle* GPSDownloadList::findFont(GFont& font) { return findEntry(font, categoryOf(font)); }

GDownloadHandle* GPSDownloadList::findDownload(GFont& font) {
    return findEntry(font, (font.fontType() & fonts::kFontTypeTrueTypeBit) && !trueTypeAsBitmaps_ ? 3 : 2);
}

GDownloadHandle* GPSDownloadList::findEntry(GFont& font, int32_t category) {
    const GTextMetrics* metrics = font.textMetrics();
    const GFontParams* params = font.renderAttributes();
    if (!metrics || !params) return nullptr;
    for (const Entry* entry = first(); entry; entry = entry->next) {
        auto* handle = dynamic_cast<GPSDownloadHandle*>(entry->handle);
        if (!handle || !handle->psRecord() || handle->psRecord()->faceDownload()) continue;
        const GTextMetrics& m = entry->metrics;
        if (!fonts::sameFace(m.faceName, metrics->faceName) || m.weight != metrics->weight ||
            m.italic != metrics->italic || !fonts::sameFontFile(*handle, font))
            continue;
        if (categoryOfKind(handle->kind()) != category) continue;
        // Bitmap glyphs are drawn for one rendering: the size, and the bold
        // or slant the engine simulates for a style the face lacks (the
        // face's own weight and italic are the same with and without it),
        // its turn and scales. Outline fonts hold the face's own glyphs and
        // are made bold or slanted as each string is shown.
        if (handle->kind() == fonts::kDownloadBitmap && !fonts::sameRendering(*metrics, *params, m, entry->params))
            continue;
        return fonts::attachDownload(font, *handle);
    }
    return nullptr;
}

namespace postscript {

bool evictable(const GDownloadHandle& handle) {
    // A font larger than the printer's whole memory would be sent again at
    // its next use without ever fitting: it stays for the rest of the job.
    const GDownloadRecord* record = handle.record();
    const GPdlPeripheral* owner = record ? record->owner() : nullptr;
    const uint32_t limit = owner ? owner->printerMemory().limit() : 0;
    return limit == 0 || handle.size() <= limit;
}

}  // namespace postscript

uint32_t GPSDownloadList::evictOne() {
    const Entry* victim = nullptr;
    uint32_t smallest = fonts::kNeverEvictedStamp;
    for (const Entry* entry = first(); entry; entry = entry->next) {
        const GDownloadHandle* handle = entry->handle;
        if (!handle || handle->kind() == fonts::kDownloadResident || handle->size() == 0) continue;
        if (auto* ps = dynamic_cast<const GPSDownloadHandle*>(handle); ps && ps->psRecord() && ps->psRecord()->faceDownload())
            continue;
        if (!postscript::evictable(*handle)) continue;
        if (handle->stamp() < smallest) {
            smallest = handle->stamp();
            victim = entry;
        }
    }
    if (!victim) return 0;
    const uint32_t bytes = victim->handle->size();
    victim->handle->release();
    return bytes;
}

void GPSDownloadList::releaseAll() {
    GDownloadList::releaseAll();
    encodings_.reset();
}

bool GPSDownloadList::isEncodingSent(int32_t charSet) const {
    return charSet >= 0 && charSet < 256 && encodings_.test(static_cast<size_t>(charSet));
}

void GPSDownloadList::markEncodingSent(int32_t charSet) {
    if (charSet >= 0 && charSet < 256) encodings_.set(static_cast<size_t>(charSet));
}

// --- The Type 42 layout of glyf ---------------------------------------------------------

namespace postscript {

std::vector<uint32_t> type42GlyphStarts(const uint8_t* loca, uint32_t locaLength, bool longOffsets,
                                        uint32_t glyphCount, uint32_t glyfLength) {
    std::vector<uint32_t> starts;
    const uint32_t entry = longOffsets ? 4 : 2;
    if (!loca || glyphCount == 0 || uint64_t(glyphCount + 1) * entry > locaLength) return starts;
    starts.resize(size_t{glyphCount} + 1);
    for (uint32_t g = 0; g <= glyphCount; ++g) {
        const uint8_t* at = loca + size_t{g} * entry;
        const uint32_t v = longOffsets ? runtime::getBigEndian32(at) : uint32_t{runtime::getBigEndian16(at)} * 2u;
        starts[g] = std::min(v, glyfLength);
    }
    return starts;
}

std::vector<uint32_t> type42Pieces(const std::vector<uint32_t>& starts, uint32_t glyfLength) {
    // An empty glyf has nothing to cut; one whose padded end passes 32 bits
    // fits no font file (and its padded length would wrap to a small
    // number).
    if (glyfLength == 0 || glyfLength > UINT32_MAX - 3u) return {};
    std::vector<uint32_t> bounds(starts);
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    const uint32_t end = fonts::sfntPadded(glyfLength);
    std::vector<uint32_t> pieces{0};
    // The last usable cut at or after the start of the piece being filled.
    uint32_t last = 0;
    for (uint32_t b : bounds) {
        // A string of odd length would lose its last byte.
        if (b & 1) continue;
        if (b - pieces.back() > kSfntsStringLimit) {
            if (last == pieces.back() || b - last > kSfntsStringLimit) return {};
            pieces.push_back(last);
        }
        last = b;
    }
    if (end - pieces.back() > kSfntsStringLimit) {
        if (last == pieces.back() || end - last > kSfntsStringLimit) return {};
        pieces.push_back(last);
    }
    pieces.push_back(end);
    if (pieces.size() - 1 > kSfntsPieceLimit) return {};
    // The cuts are glyph starts; one inside another glyph (a damaged loca
    // whose glyphs overlap) would split that glyph between two strings,
    // which the printer cannot read.
    for (std::size_t g = 0; g + 1 < starts.size(); ++g) {
        const uint32_t from = starts[g], to = starts[g + 1];
        if (to <= from || ((from | to) & 1u)) continue;
        const auto after = std::upper_bound(pieces.begin(), pieces.end(), from);
        if (after != pieces.end() && to > *after) return {};
    }
    return pieces;
}

}  // namespace postscript
