/*
 * Takes one font and its character set to the peripheral's onDownloadFace, and has the font's
 * glyphs completed before the command is kept or written. Both makeDataPrivate and writeOwnFields
 * go through completeGlyphs, so the font has been asked for its range before its record is
 * written. The font number is outside the stored form and outside equals: a command newly created
 * and filled from a stream has number 0 until setFontId is called.
 */
#include "graphics/download_face.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/font.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

namespace {

const framework::GClassRegistration kDownloadFaceClasses[] = {
    {classid::GDownloadFace, "GDownloadFace", &GDownloadFace::createInstance},
};
framework::GClassGroup g_downloadFaceClasses(kDownloadFaceClasses);

}  // namespace

GDownloadFace::GDownloadFace() = default;

GDownloadFace::GDownloadFace(GFont* font, int32_t charSet, const uint32_t& id)
    : GCommand(id), font_(font), charSet_(charSet) {}

GDownloadFace::GDownloadFace(const GDownloadFace& other)
    : GCommand(other), charSet_(other.charSet_), fontId_(other.fontId_) {
    // A source without a font leaves the handle empty, since copy() needs an object to work on.
    if (other.font_) font_.assign(dynamic_cast<GFont*>(other.font_->copy()));
}

GDownloadFace::~GDownloadFace() = default;

QV_DEFINE_PERSISTENT(GDownloadFace, GCommand, classid::GDownloadFace)
QV_DEFINE_STORED_FIELDS(GDownloadFace, GCommand)

bool GDownloadFace::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA()) return false;
    const auto& face = static_cast<const GDownloadFace&>(other);
    // Neither the command part nor the font number is compared, so requests with different ids can
    // be equal.
    if (charSet_ != face.charSet_) return false;
    GFont* mine = font_.get();
    GFont* theirs = face.font_.get();
    if (mine == theirs) return true;
    // The pointers differ here, so at most one is null, and a font never equals a missing one.
    return mine && theirs && mine->equals(*theirs);
}

int GDownloadFace::setFont(GFont* font) {
    font_.assign(font);
    return 1;
}

int GDownloadFace::setFontId(uint16_t fontId) {
    fontId_ = fontId;
    return 1;
}

void GDownloadFace::completeGlyphs() const {
    GFont* font = font_.get();
    // Without a font there is nothing to complete, so makeDataPrivate does nothing.
    if (!font) return;
    const int32_t mode =
        font->fontType() == graphics::kBitmapFontType ? graphics::kBitmapGlyphMode : graphics::kOutlineGlyphMode;
    font->ensureCharRangeGlyphs(mode, charSet_);
}

void GDownloadFace::makeDataPrivate() { completeGlyphs(); }

void GDownloadFace::writeOwnFields(GFieldWriter& out) const {
    // Counting the size asks the font for nothing.
    if (!out.counting()) completeGlyphs();
    out.version(graphics::kDownloadFaceVersion);
    out.object(font_.get());
    out.i32(charSet_);
}

void GDownloadFace::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // On a failed read or another version, font and character set keep their values.
    if (!in.version(version) || version != graphics::kDownloadFaceVersion) return;
    // A restored font may also be held by another object of the same
    // stream: the counted reference keeps both owners safe.
    font_.assign(in.objectAs<GFont>());
    int32_t charSet = 0;
    if (in.i32(charSet)) charSet_ = charSet;
}

uint16_t GDownloadFace::accept(GPeripheral& peripheral) { return peripheral.onDownloadFace(*this); }

namespace graphics {
bool registerDownloadFaceClasses() { return g_downloadFaceClasses.registerClasses(&framework::unregisterGroup<g_downloadFaceClasses>); }
}  // namespace graphics
