/*
 * Keeps two 16-bit values and a bounded list of 16-bit values, compares them, and stores and
 * restores them. The two concrete composites inherit this behaviour and add little more than their
 * own ways of filling the list. Values added by callers and values restored from storage both go
 * through append, which holds the limit that lets valueCount narrow the size to 16 bits. Writing
 * and reading must keep the same field order.
 */
#include "framework/option_composite.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

GOptionValueList::GOptionValueList(int16_t firstValue, int16_t secondValue)
    : secondValue_(secondValue), firstValue_(firstValue) {}

GOptionValueList::~GOptionValueList() = default;

bool GOptionValueList::equals(const GObject& other) const {
    if (this == &other) return true;
    // The class ids are compared as well as the cast, because both composites derive from this
    // type and would pass the cast alone.
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* list = dynamic_cast<const GOptionValueList*>(&other);
    return list && list->firstValue_ == firstValue_ && list->values_ == values_;
}

GObjectIterator* GOptionValueList::createIterator() { return nullptr; }

uint16_t GOptionValueList::accept(GPeripheral&) { return 1; }

int32_t GOptionValueList::placeholderA() { return 0; }
void GOptionValueList::placeholderB(int32_t) {}
int32_t GOptionValueList::placeholderC() { return 1; }
void GOptionValueList::placeholderD() {}

uint16_t GOptionValueList::valueAt(int32_t index) const {
    // The index is narrowed before the range check, so 65536 becomes 0 and answers the first
    // value, while 40000 becomes -25536 and answers kNoOptionValue. A stored -1 also answers
    // 0xFFFF, so only valueCount tells it from a missing position.
    const int16_t position = static_cast<int16_t>(index);
    if (position < 0 || static_cast<std::size_t>(position) >= values_.size()) return framework::kNoOptionValue;
    return static_cast<uint16_t>(values_[static_cast<std::size_t>(position)]);
}

bool GOptionValueList::append(int16_t value) {
    // valueCount answers 16 bits: the list never grows beyond them.
    if (values_.size() >= kMaxValues) return false;
    values_.push_back(value);
    return true;
}

QV_DEFINE_STORED_FIELDS(GOptionValueList, GEnableable)

void GOptionValueList::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kOptionCompositeVersion);
    out.i16(firstValue_);
    out.i16(secondValue_);
    out.u32(static_cast<uint32_t>(values_.size()));
    for (int16_t v : values_) out.i16(v);
}

void GOptionValueList::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version)) return;
    int16_t first = 0, second = 0;
    if (!in.i16(first) || !in.i16(second)) return;
    firstValue_ = first;
    secondValue_ = second;
    if (version > framework::kOptionCompositeVersion) return;
    // The old list goes only once the version is accepted; from here on a failed read leaves the
    // list empty or with the values read so far.
    values_.clear();
    uint32_t count = 0;
    if (!in.u32(count)) return;
    // More values than a list holds (its count is 16 bits) is damage, as
    // is a count beyond what the carrier holds.
    if (count > kMaxValues || !in.canHold(count)) {
        in.markFailed();
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        int16_t v = 0;
        if (!in.i16(v)) return;
        if (!append(v)) {
            in.markFailed();
            return;
        }
    }
}

// --- The two composites ------------------------------------------------------------------

QV_DEFINE_PERSISTENT(GOptMediaComposite, GOptionValueList, classid::GOptMediaComposite)
GOptMediaComposite::~GOptMediaComposite() = default;

QV_DEFINE_PERSISTENT(GBookletComposite, GOptionValueList, classid::GBookletComposite)
GBookletComposite::~GBookletComposite() = default;

void GBookletComposite::appendPair(int16_t a, int16_t b) {
    if (append(a)) append(b);
}

namespace framework {

namespace {
const GClassRegistration kOptionCompositeClasses[] = {
    {classid::GOptMediaComposite, "GOptMediaComposite", &GOptMediaComposite::createInstance},
    {classid::GBookletComposite, "GBookletComposite", &GBookletComposite::createInstance},
};
GClassGroup g_optionCompositeClasses(kOptionCompositeClasses);
}  // namespace

// The callback is bound to this group at compile time, which requires the group to be an object
// with static storage.
bool registerOptionCompositeClasses() { return g_optionCompositeClasses.registerClasses(&unregisterGroup<g_optionCompositeClasses>); }

}  // namespace framework
