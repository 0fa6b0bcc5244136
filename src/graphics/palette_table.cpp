/*
 * Keeps an ordered list of colours and implements its copying, comparison, grey test and stored
 * form. Entries enter the list through adopt(), which refuses null; the other methods rely on this
 * and dereference entries without a check. append() and the copying paths duplicate a colour first
 * and then hand the duplicate to adopt(), so tables copied from each other share no entries.
 */
#include "graphics/palette_table.h"

#include "classlib/persist.h"
#include "framework/fields.h"
#include "framework/object_registry.h"

// Entries are held through counted handles: a damaged stream that names
// one colour twice then shares it instead of freeing it twice.

GPaletteTable::GPaletteTable() {
    colours_.reserve(graphics::kPaletteInitialRoom);
    adopt(new GRGBColor(255, 255, 255, graphics::kOpaque));
    adopt(new GRGBColor(0, 0, 0, graphics::kOpaque));
}

GPaletteTable::GPaletteTable(const GColor* const* colours, std::size_t count) {
    colours_.reserve(graphics::kPaletteInitialRoom);
    // A null array gives an empty table whatever the count. Skipped null entries close up the
    // indexes: red, null, blue puts blue at index 1.
    for (std::size_t i = 0; colours && i < count; ++i) {
        if (colours[i]) append(*colours[i]);
    }
}

GPaletteTable::GPaletteTable(const GPaletteTable& other) : GObject(other) { copyEntries(other); }

GPaletteTable& GPaletteTable::operator=(const GPaletteTable& other) {
    // Without this test, assigning a table to itself would clear the very entries about to be
    // copied.
    if (this == &other) return *this;
    GObject::operator=(other);
    colours_.clear();
    copyEntries(other);
    return *this;
}

GPaletteTable::~GPaletteTable() = default;

// Appends to what is already there, so the caller has to start from an empty list, as operator=
// does by clearing first.
void GPaletteTable::copyEntries(const GPaletteTable& other) {
    // Reserves the larger of the two sizes: 10 source entries reserve 64 places, 256 reserve 256.
    colours_.reserve(other.colours_.size() > graphics::kPaletteInitialRoom ? other.colours_.size()
                                                                           : graphics::kPaletteInitialRoom);
    for (const auto& c : other.colours_) append(*c);
}

QV_DEFINE_PERSISTENT(GPaletteTable, GObject, classid::GPaletteTable)
QV_DEFINE_STORED_FIELDS(GPaletteTable, GObject)

bool GPaletteTable::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* p = dynamic_cast<const GPaletteTable*>(&other);
    if (!p || other.isA() != isA() || other.id() != id() || p->colours_.size() != colours_.size()) return false;
    for (std::size_t i = 0; i < colours_.size(); ++i) {
        if (!colours_[i]->equals(*p->colours_[i])) return false;
    }
    return true;
}

GColor* GPaletteTable::entry(uint32_t index) const {
    if (index >= colours_.size()) {
        rwReportError(RWErrorKind::indexError, "palette entry %u of %zu", index, colours_.size());
        return nullptr;
    }
    return colours_[index].get();
}

// If copy() yields null, the cast yields null too and adopt() answers false, leaving the list as
// it was.
bool GPaletteTable::append(const GColor& colour) { return adopt(dynamic_cast<GColor*>(colour.copy())); }

bool GPaletteTable::adopt(GColor* colour) {
    if (!colour) return false;
    colours_.emplace_back(colour);
    return true;
}

int GPaletteTable::isGray() const {
    for (const auto& c : colours_) {
        alignas(GRGBColor) unsigned char storage[sizeof(GRGBColor)];
        // The converted colour uses the local buffer, which runs no destructor by itself. It is
        // therefore destroyed by hand, after its components have been compared and before either
        // return. A colour that cannot be converted makes the table not grey. Example: 128, 128,
        // 128 passes, 128, 128, 129 ends the loop with 0.
        GRGBColor* rgb = c->toRGB(storage);
        if (!rgb) return 0;
        const bool gray = rgb->red() == rgb->green() && rgb->green() == rgb->blue();
        rgb->~GRGBColor();
        if (!gray) return 0;
    }
    return 1;
}

void GPaletteTable::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kPaletteTableVersion);
    out.u32(static_cast<uint32_t>(colours_.size()));
    for (const auto& c : colours_) out.object(c.get());
}

void GPaletteTable::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kPaletteTableVersion) return;
    uint32_t count = 0;
    if (!in.u32(count)) return;
    // The count is checked before the present entries are dropped, so a count refused here leaves
    // the table unchanged.
    if (!in.canHold(count)) {
        in.markFailed();
        return;
    }
    colours_.clear();
    for (uint32_t i = 0; i < count; ++i) {
        GColor* colour = in.objectAs<GColor>();
        // A null entry would break the rule that the list holds no nulls, so it fails the whole
        // record. The entries read before it stay: if the second of three is null, the table is
        // left with one.
        if (!colour) {
            in.markFailed();
            return;
        }
        adopt(colour);
    }
}

namespace graphics {

namespace {
const framework::GClassRegistration kPaletteTableClasses[] = {
    {classid::GPaletteTable, "GPaletteTable", &GPaletteTable::createInstance},
};
framework::GClassGroup g_paletteTableClasses(kPaletteTableClasses);
}  // namespace

bool registerPaletteTableClasses() { return g_paletteTableClasses.registerClasses(&framework::unregisterGroup<g_paletteTableClasses>); }

}  // namespace graphics
