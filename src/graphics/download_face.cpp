#include "graphics/download_face.h"

#include "classlib/persist.h"
#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "graphics/font.h"
#include "graphics/graphics_ids.h"
#include "pipeline/peripheral.h"

namespace {

namespace stored = framework::stored;

const framework::GClassRegistration kClasses[] = {
    {classid::GDownloadFace, "GDownloadFace", &GDownloadFace::createInstance},
};
framework::GClassGroup g_classes(kClasses);

}  // namespace

GDownloadFace::GDownloadFace() = default;

GDownloadFace::GDownloadFace(GFont* font, int32_t charSet, const uint32_t& id)
    : GCommand(id), font_(font), charSet_(charSet) {}

GDownloadFace::GDownloadFace(const GDownloadFace& other)
    : GCommand(other), charSet_(other.charSet_), fontId_(other.fontId_) {
    if (other.font_) font_.assign(dynamic_cast<GFont*>(other.font_->copy()));
}

GDownloadFace::~GDownloadFace() = default;

GObject* GDownloadFace::newSpecies() const { return new GDownloadFace; }
GObject* GDownloadFace::copy() const { return new GDownloadFace(*this); }
RWCollectableId GDownloadFace::isA() const { return classid::GDownloadFace; }

bool GDownloadFace::isKindOf(RWCollectableId classId) const {
    return classId == classid::GDownloadFace || GCommand::isKindOf(classId);
}

bool GDownloadFace::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA()) return false;
    const auto& face = static_cast<const GDownloadFace&>(other);
    if (charSet_ != face.charSet_) return false;
    GFont* mine = font_.get();
    GFont* theirs = face.font_.get();
    if (mine == theirs) return true;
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
    if (!font) return;
    const int32_t mode =
        font->fontType() == graphics::kBitmapFontType ? graphics::kBitmapGlyphMode : graphics::kOutlineGlyphMode;
    font->ensureCharRangeGlyphs(mode, charSet_);
}

void GDownloadFace::makeDataPrivate() { completeGlyphs(); }

uint32_t GDownloadFace::binaryStoreSize() const {
    return GCommand::binaryStoreSize() + sizeof(uint32_t) + recursiveStoreSize(font_.get()) + sizeof(int32_t);
}

template <class Out>
void GDownloadFace::saveFields(Out& out) const {
    completeGlyphs();
    stored::putVersion(out, graphics::kDownloadFaceVersion);
    recursiveSaveOn(out, font_.get());
    stored::putI32(out, charSet_);
}

template <class In>
void GDownloadFace::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kDownloadFaceVersion) return;
    // A restored font may also be held by another object of the same
    // stream: the counted reference keeps both owners safe.
    font_.assign(restoreObjectAs<GFont>(in));
    int32_t charSet = 0;
    if (stored::getI32(in, charSet)) charSet_ = charSet;
}

void GDownloadFace::saveGuts(RWvostream& stream) const {
    GCommand::saveGuts(stream);
    saveFields(stream);
}

void GDownloadFace::saveGuts(RWFile& file) const {
    GCommand::saveGuts(file);
    saveFields(file);
}

void GDownloadFace::restoreGuts(RWvistream& stream) {
    GCommand::restoreGuts(stream);
    restoreFields(stream);
}

void GDownloadFace::restoreGuts(RWFile& file) {
    GCommand::restoreGuts(file);
    restoreFields(file);
}

uint16_t GDownloadFace::accept(GPeripheral& peripheral) { return peripheral.onDownloadFace(*this); }

RWCollectable* GDownloadFace::createInstance() { return new GDownloadFace; }

namespace graphics {
bool registerDownloadFaceClasses() { return g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }
}  // namespace graphics
