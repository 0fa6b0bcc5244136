/*
 * Keeps a record that can be compared, counted up, and written to and read from a field carrier.
 * The version counters work on a whole 32-bit word, while the list methods pair strings_ with
 * capacity_, a separate count that follows the list without limiting it. Reading goes through
 * clearStrings and appendString, so a loaded list gets its capacity_ by the same rules as one
 * built by calls.
 */
#include "framework/pmd_version_info.h"

#include <algorithm>

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {
constexpr unsigned kHalfBits = 16;
constexpr uint32_t kHalfMask = 0xFFFF;
}  // namespace

GPMDVersionInfo::GPMDVersionInfo() = default;

GPMDVersionInfo::GPMDVersionInfo(uint32_t firstVersion, uint32_t secondVersion, uint16_t kind, const uint32_t& id)
    : GObject(id), firstVersion_(firstVersion), secondVersion_(secondVersion), kind_(kind) {}

GPMDVersionInfo::~GPMDVersionInfo() = default;

QV_DEFINE_PERSISTENT(GPMDVersionInfo, GObject, classid::GPMDVersionInfo)
QV_DEFINE_STORED_FIELDS(GPMDVersionInfo, GObject)

bool GPMDVersionInfo::equals(const GObject& other) const {
    if (this == &other) return true;
    // The isA check is needed beside the cast, because dynamic_cast alone would also accept an
    // object of a derived class.
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* info = dynamic_cast<const GPMDVersionInfo*>(&other);
    // capacity_ stays out of the comparison, so lists with equal strings match whatever their
    // history.
    return info && info->firstVersion_ == firstVersion_ && info->secondVersion_ == secondVersion_ &&
           info->kind_ == kind_ && info->firstValue_ == firstValue_ && info->secondValue_ == secondValue_ &&
           info->strings_ == strings_;
}

uint16_t GPMDVersionInfo::nextMinor(uint32_t& version) {
    const auto minor = static_cast<uint16_t>(version & kHalfMask);
    // Adding 1 to 0xFFFF would carry into the major half, so a full minor half stays put.
    // Otherwise 0x00020005 becomes 0x00020006 and 5 is returned.
    if (minor != framework::kPMDVersionHalfLimit) version = (version & ~kHalfMask) | uint32_t(minor + 1);
    return minor;
}

uint16_t GPMDVersionInfo::nextMajor(uint32_t& version) {
    const auto major = static_cast<uint16_t>(version >> kHalfBits);
    // The shift leaves the low half zero: 0x00020005 becomes 0x00030000 and 2 is returned.
    if (major != framework::kPMDVersionHalfLimit) version = uint32_t(major + 1) << kHalfBits;
    return major;
}

// capacity_ moves in steps of 64: from 64 the 65th string makes it 128, from 1 the second string
// makes it 65.
void GPMDVersionInfo::appendString(const RWCString& text) {
    strings_.push_back(text);
    while (strings_.size() > capacity_) capacity_ += framework::kPMDStringListCapacity;
}

int32_t GPMDVersionInfo::indexOfString(const RWCString& text) const {
    auto it = std::find(strings_.begin(), strings_.end(), text);
    return it == strings_.end() ? -1 : static_cast<int32_t>(it - strings_.begin());
}

uint32_t GPMDVersionInfo::occurrencesOf(const RWCString& text) const {
    return static_cast<uint32_t>(std::count(strings_.begin(), strings_.end(), text));
}

int GPMDVersionInfo::removeString(const RWCString& text) {
    auto it = std::find(strings_.begin(), strings_.end(), text);
    if (it == strings_.end()) return 0;
    strings_.erase(it);
    return 1;
}

uint32_t GPMDVersionInfo::removeAllStrings(const RWCString& text) {
    const std::size_t before = strings_.size();
    strings_.erase(std::remove(strings_.begin(), strings_.end(), text), strings_.end());
    return static_cast<uint32_t>(before - strings_.size());
}

void GPMDVersionInfo::clearStrings() {
    // Has to come before the clear, since the choice depends on the old size.
    capacity_ = strings_.size() < 2 ? framework::kPMDStringListSmallCapacity : framework::kPMDStringListCapacity;
    strings_.clear();
}

void GPMDVersionInfo::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kPMDVersionInfoVersion);
    out.u32(secondVersion_);
    out.u32(firstVersion_);
    out.u16(kind_);
    out.u32(firstValue_);
    out.u32(secondValue_);
    out.u32(stringCount());
    for (const RWCString& text : strings_) out.string(text);
}

void GPMDVersionInfo::readOwnFields(GFieldReader& in) {
    if (!in.expectVersion(framework::kPMDVersionInfoVersion)) return;
    uint32_t second = 0, first = 0, firstValue = 0, secondValue = 0, count = 0;
    uint16_t kind = 0;
    // The fixed fields land in locals first, so a failure here leaves the record's own fields
    // untouched.
    if (!in.u32(second) || !in.u32(first) || !in.u16(kind) || !in.u32(firstValue) || !in.u32(secondValue) ||
        !in.u32(count))
        return;
    secondVersion_ = second;
    firstVersion_ = first;
    kind_ = kind;
    firstValue_ = firstValue;
    secondValue_ = secondValue;
    clearStrings();
    // Tested before the loop, so an impossible count appends nothing; by now the numbers are
    // replaced and the old strings gone.
    if (!in.canHold(count)) {
        in.markFailed();
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        RWCString text;
        if (!in.string(text)) return;
        appendString(text);
    }
}

namespace framework {

namespace {
const GClassRegistration kPMDVersionInfoClasses[] = {
    {classid::GPMDVersionInfo, "GPMDVersionInfo", &GPMDVersionInfo::createInstance},
};
GClassGroup g_pmdVersionInfoClasses(kPMDVersionInfoClasses);
}  // namespace

bool registerPMDVersionInfoClasses() {
    return g_pmdVersionInfoClasses.registerClasses(&unregisterGroup<g_pmdVersionInfoClasses>);
}

}  // namespace framework
