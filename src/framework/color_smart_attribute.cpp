/*
 * Keeps six byte settings in a table indexed by row first and object type second, while callers
 * and the stored form name the type first. Constructors fill the table, setting and setSetting
 * reach one cell after a range check, and a restore starts from a registered, zeroed instance that
 * readOwnFields then fills.
 */
#include "framework/color_smart_attribute.h"

#include <cstring>

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {
using framework::kColorSmartObjectTypes;
using framework::kColorSmartRows;

constexpr uint8_t kFirstRow[kColorSmartObjectTypes] = {15, 21, 31};
constexpr uint8_t kSecondRow[kColorSmartObjectTypes] = {40, 50, 62};

bool inRange(int objectType, int row) {
    return objectType >= 0 && objectType < kColorSmartObjectTypes && row >= 0 && row < kColorSmartRows;
}
}  // namespace

GColorSmartAttribute::GColorSmartAttribute() = default;

GColorSmartAttribute::GColorSmartAttribute(const uint32_t& id) : GEnableable(id) {
    // The raise goes to row 0 only: type 2 gets 31, or 32 under the raised id, while its row 1 is
    // 62 either way.
    const uint8_t raise = id == framework::kColorSmartRaisedId ? 1 : 0;
    for (int type = 0; type < kColorSmartObjectTypes; ++type) {
        rows_[0][type] = static_cast<uint8_t>(kFirstRow[type] + raise);
        rows_[1][type] = kSecondRow[type];
    }
}

// Arguments come in pairs per type but the table is laid out by row, so the second argument, t0r1,
// lands in rows_[1][0].
GColorSmartAttribute::GColorSmartAttribute(const uint32_t& id, uint8_t t0r0, uint8_t t0r1, uint8_t t1r0,
                                           uint8_t t1r1, uint8_t t2r0, uint8_t t2r1)
    : GEnableable(id), rows_{{t0r0, t1r0, t2r0}, {t0r1, t1r1, t2r1}} {}

GColorSmartAttribute::~GColorSmartAttribute() = default;

QV_DEFINE_PERSISTENT(GColorSmartAttribute, GEnableable, classid::GColorSmartAttribute)

bool GColorSmartAttribute::equals(const GObject& other) const {
    if (this == &other) return true;
    return other.id() == id() && sameSettings(other);
}

bool GColorSmartAttribute::sameSettings(const GObject& other) const {
    if (other.isA() != isA()) return false;
    const auto* smart = dynamic_cast<const GColorSmartAttribute*>(&other);
    return smart && std::memcmp(smart->rows_, rows_, sizeof rows_) == 0;
}

void GColorSmartAttribute::copySettings(const GColorSmartAttribute& other) {
    if (&other == this) return;
    std::memcpy(rows_, other.rows_, sizeof rows_);
}

uint16_t GColorSmartAttribute::accept(GPeripheral&) { return 0; }

int GColorSmartAttribute::setting(int objectType, int row, uint8_t& out) const {
    if (!inRange(objectType, row)) return 0;
    out = rows_[row][objectType];
    return 1;
}

int GColorSmartAttribute::setSetting(int objectType, int row, int value) {
    if (!inRange(objectType, row)) return 0;
    // A value outside a byte is cut, not refused: 300 is stored as 44 and -1 as 255.
    rows_[row][objectType] = static_cast<uint8_t>(value & 0xFF);
    return 1;
}

QV_DEFINE_STORED_FIELDS(GColorSmartAttribute, GEnableable)

void GColorSmartAttribute::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kColorSmartVersion);
    for (int type = 0; type < kColorSmartObjectTypes; ++type)
        for (int row = 0; row < kColorSmartRows; ++row) out.u16(rows_[row][type]);
}

void GColorSmartAttribute::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != framework::kColorSmartVersion) return;
    // All six values are collected before the table is touched, so a record that ends early leaves
    // the previous settings whole. The index follows the order of writeOwnFields: values[3] is
    // type 1, row 1.
    uint16_t values[kColorSmartObjectTypes * kColorSmartRows] = {};
    for (uint16_t& v : values)
        if (!in.u16(v)) return;
    int i = 0;
    for (int type = 0; type < kColorSmartObjectTypes; ++type)
        for (int row = 0; row < kColorSmartRows; ++row) rows_[row][type] = static_cast<uint8_t>(values[i++] & 0xFF);
}

namespace framework {

namespace {
// The id must match the one given to QV_DEFINE_PERSISTENT above, or a stored object's number would
// not lead back to this class.
const GClassRegistration kColorSmartClasses[] = {
    {classid::GColorSmartAttribute, "GColorSmartAttribute", &GColorSmartAttribute::createInstance},
};
GClassGroup g_colorSmartClasses(kColorSmartClasses);
}  // namespace

bool registerColorSmartAttributeClasses() { return g_colorSmartClasses.registerClasses(&unregisterGroup<g_colorSmartClasses>); }

}  // namespace framework
