#include "fonts/font_repository_nt.h"

#include "fonts/font.h"

namespace {
GFontMetricsRegistryNT* registry() { return GFontMetricsRegistryNT::instance(); }
// iUniq 0 asks for no caching. An iUniq too large to shift into a key whole
// would share keys with another font object and hand out its fonts, so such
// a font object is not cached either.
bool storable(uint32_t fontId, uint32_t index) {
    return fontId != 0 && fontId <= (UINT32_MAX >> GFontRepositoryNT::kKeyShift) &&
           index < GFontMetricsRegistryNT::kIndexCount;
}
}  // namespace

GFontRepositoryNT::GFontRepositoryNT(GDevice* device) : GFontRepository(device) {
    GFontMetricsRegistryNT::ensureInstance();
}

GFontRepositoryNT::~GFontRepositoryNT() {
    if (GFontMetricsRegistryNT* r = registry()) r->removeOwner(this);
}

void GFontRepositoryNT::putFont(uint32_t fontId, GFont* font, uint32_t index) {
    if (!font || !storable(fontId, index)) return;
    GFontMetricsRegistryNT* r = registry();
    if (!r) return;  // without a registry nothing could drop the font later
    GFontRepository::putFont(keyOf(fontId, index), font);
    if (!r->registerFont(fontId, index, this)) GFontRepository::removeFont(keyOf(fontId, index));
}

int GFontRepositoryNT::removeFont(uint32_t fontId, uint32_t index) {
    if (!storable(fontId, index)) return 0;
    const int removed = GFontRepository::removeFont(keyOf(fontId, index));
    if (GFontMetricsRegistryNT* r = registry()) r->unregisterFont(fontId, index, this);
    return removed;
}

GFont* GFontRepositoryNT::takeFont(uint32_t fontId, uint32_t index) {
    if (!storable(fontId, index)) return nullptr;
    GFont* font = GFontRepository::takeFont(keyOf(fontId, index));
    if (GFontMetricsRegistryNT* r = registry()) r->unregisterFont(fontId, index, this);
    return font;
}

GFont* GFontRepositoryNT::getFont(uint32_t fontId, uint32_t index) {
    if (!storable(fontId, index)) return nullptr;
    GFontMetricsRegistryNT* r = registry();
    if (!r || !r->isRegistered(fontId, index, this)) return nullptr;
    return GFontRepository::getFont(keyOf(fontId, index));
}

int GFontRepositoryNT::containsFont(uint32_t fontId, uint32_t index) {
    if (!storable(fontId, index)) return 0;
    GFontMetricsRegistryNT* r = registry();
    if (!r || !r->isRegistered(fontId, index, this)) return 0;
    return GFontRepository::containsFont(keyOf(fontId, index));
}

void GFontRepositoryNT::clear() {
    GFontRepository::clear();
    if (GFontMetricsRegistryNT* r = registry()) r->removeOwner(this);
}

void GFontRepositoryNT::transferFonts(GFontRepository& other) {
    auto* target = dynamic_cast<GFontRepositoryNT*>(&other);
    GFontMetricsRegistryNT* r = registry();
    if (!target || !r) {
        GFontRepository::transferFonts(other);
        return;
    }
    if (target == this) return;
    // Registry lock first, then the repositories' locks: the same order as a
    // destroyed font object's removal.
    r->forEachHeld(this, [&](uint32_t fontId, uint32_t index) {
        GFont* font = GFontRepository::takeFont(keyOf(fontId, index));
        if (!font) return;
        font->setDevice(target->device());
        target->putFont(fontId, font, index);
        // The map's reference now belongs to the target's map.
        if (font->removeReference() == 0) delete font;
    });
    clearFonts();
    r->removeOwner(this);
}

void GFontRepositoryNT::removeRealizedFont(uint32_t fontId, uint32_t index) {
    GFontRepository::removeFont(keyOf(fontId, index));
}

uint32_t releaseFontObject(uint32_t fontId) {
    GFontMetricsRegistryNT* r = registry();
    return r ? static_cast<uint32_t>(r->removeFontObject(fontId)) : 0;
}
