/*
 * Fills, compares and stores the record of one output bin. Constructors take their values as
 * given, while setLevel passes the level and capacity to a shared helper. writeOwnFields and
 * readOwnFields are a pair: the calls pass values without labels, so both must keep the same field
 * order. equals covers the same fields, so a field added to the class belongs in all three.
 */
#include "framework/bin.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {
constexpr uint16_t kNoHandlerStatus = 1;
}  // namespace

// The other fields keep their in-class defaults: capacity and level unknown, the settings and bin
// kind 0.
GBin::GBin(const char* name, int16_t number, const uint32_t& id) : GEnableable(id), name_(name), number_(number) {}

GBin::GBin(const char* name, int16_t number, int32_t firstSetting, int32_t secondSetting, int32_t capacity,
           int32_t level, int32_t binKind, int32_t extraSetting, const uint32_t& id)
    : GEnableable(id),
      name_(name),
      number_(number),
      firstSetting_(firstSetting),
      secondSetting_(secondSetting),
      capacity_(capacity),
      level_(level),
      binKind_(binKind),
      extraSetting_(extraSetting) {}

GBin::GBin(uint16_t resourceId, const char* name, int16_t number, int32_t firstSetting, int32_t secondSetting,
           int32_t capacity, int32_t level, int32_t binKind, int32_t extraSetting, const char* text,
           const char* secondText, const uint32_t& id)
    : GBin(name, number, firstSetting, secondSetting, capacity, level, binKind, extraSetting, id) {
    // A delegating constructor can initialise no members itself, so the display string is assigned
    // afterwards.
    displayString_ = GDisplayString(resourceId, text, secondText);
}

GBin::~GBin() = default;

QV_DEFINE_PERSISTENT(GBin, GEnableable, classid::GBin)
QV_DEFINE_STORED_FIELDS(GBin, GEnableable)

bool GBin::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GEnableable::equals(other)) return false;
    const auto* bin = dynamic_cast<const GBin*>(&other);
    return bin && bin->name_ == name_ && bin->number_ == number_ && bin->firstSetting_ == firstSetting_ &&
           bin->secondSetting_ == secondSetting_ && bin->capacity_ == capacity_ && bin->level_ == level_ &&
           bin->binKind_ == binKind_ && bin->extraSetting_ == extraSetting_ &&
           displayString_.equals(bin->displayString_);
}

int GBin::setLevel(int32_t value, int asPercent) {
    return framework::setSheetLevel(level_, capacity_, value, asPercent);
}

uint16_t GBin::accept(GPeripheral&) { return kNoHandlerStatus; }

// --- Persistence ---

void GBin::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kBinVersion);
    out.string(name_);
    out.i16(number_);
    out.i32(firstSetting_);
    out.i32(secondSetting_);
    out.i32(capacity_);
    out.i32(level_);
    out.i32(binKind_);
    out.i32(extraSetting_);
    out.embedded(displayString_);
}

// Values go into locals first and reach the members only when all of them arrived, so a truncated
// record leaves the bin's own fields as they were.
void GBin::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version > framework::kBinVersion) return;
    RWCString name;
    int16_t number = 0;
    int32_t values[6] = {};
    bool ok = in.string(name) && in.i16(number);
    // After the first failure the && stops further reads; the slots follow the order in which
    // writeOwnFields writes the six 32-bit values.
    for (int32_t& value : values) ok = ok && in.i32(value);
    if (!ok) return;
    name_ = name;
    number_ = number;
    firstSetting_ = values[0];
    secondSetting_ = values[1];
    capacity_ = values[2];
    level_ = values[3];
    binKind_ = values[4];
    extraSetting_ = values[5];
    // A version 1 record ends before this point, so the current display string stays.
    if (version >= framework::kBinVersion) in.embedded(displayString_);
}

namespace framework {

namespace {
const GClassRegistration kBinClasses[] = {
    {classid::GBin, "GBin", &GBin::createInstance},
};
GClassGroup g_binClasses(kBinClasses);
}  // namespace

bool registerBinClasses() { return g_binClasses.registerClasses(&unregisterGroup<g_binClasses>); }

}  // namespace framework
