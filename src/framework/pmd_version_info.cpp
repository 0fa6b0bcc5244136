#include "framework/pmd_version_info.h"

#include <algorithm>

#include "framework/object_registry.h"
#include "framework/stored_values.h"

namespace {
constexpr unsigned kHalfBits = 16;
constexpr uint32_t kHalfMask = 0xFFFF;
}  // namespace

GPMDVersionInfo::GPMDVersionInfo() = default;

GPMDVersionInfo::GPMDVersionInfo(uint32_t firstVersion, uint32_t secondVersion, uint16_t kind, const uint32_t& id)
    : GObject(id), firstVersion_(firstVersion), secondVersion_(secondVersion), kind_(kind) {}

GPMDVersionInfo::~GPMDVersionInfo() = default;

GObject* GPMDVersionInfo::newSpecies() const { return new GPMDVersionInfo; }

GObject* GPMDVersionInfo::copy() const { return new GPMDVersionInfo(*this); }

RWCollectableId GPMDVersionInfo::isA() const { return classid::GPMDVersionInfo; }

bool GPMDVersionInfo::isKindOf(RWCollectableId classId) const {
    return classId == classid::GPMDVersionInfo || GObject::isKindOf(classId);
}

bool GPMDVersionInfo::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || other.id() != id()) return false;
    const auto* info = dynamic_cast<const GPMDVersionInfo*>(&other);
    return info && info->firstVersion_ == firstVersion_ && info->secondVersion_ == secondVersion_ &&
           info->kind_ == kind_ && info->firstValue_ == firstValue_ && info->secondValue_ == secondValue_ &&
           info->strings_ == strings_;
}

uint16_t GPMDVersionInfo::nextMinor(uint32_t& version) {
    const auto minor = static_cast<uint16_t>(version & kHalfMask);
    if (minor != framework::kPMDVersionHalfLimit) version = (version & ~kHalfMask) | uint32_t(minor + 1);
    return minor;
}

uint16_t GPMDVersionInfo::nextMajor(uint32_t& version) {
    const auto major = static_cast<uint16_t>(version >> kHalfBits);
    if (major != framework::kPMDVersionHalfLimit) version = uint32_t(major + 1) << kHalfBits;
    return major;
}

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
    capacity_ = strings_.size() < 2 ? framework::kPMDStringListSmallCapacity : framework::kPMDStringListCapacity;
    strings_.clear();
}

uint32_t GPMDVersionInfo::binaryStoreSize() const {
    uint64_t size = uint64_t(GObject::binaryStoreSize()) + 5 * sizeof(uint32_t) + sizeof(uint16_t) +
                    sizeof(uint32_t);
    for (const RWCString& text : strings_) size += text.binaryStoreSize();
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

template <class Out>
void GPMDVersionInfo::save(Out& out) const {
    namespace stored = framework::stored;
    GObject::saveGuts(out);
    stored::putVersion(out, framework::kPMDVersionInfoVersion);
    stored::putU32(out, secondVersion_);
    stored::putU32(out, firstVersion_);
    stored::putU16(out, kind_);
    stored::putU32(out, firstValue_);
    stored::putU32(out, secondValue_);
    stored::putU32(out, stringCount());
    for (const RWCString& text : strings_) stored::putString(out, text);
}

template <class In>
void GPMDVersionInfo::restore(In& in) {
    namespace stored = framework::stored;
    GObject::restoreGuts(in);
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != framework::kPMDVersionInfoVersion) return;
    uint32_t second = 0, first = 0, firstValue = 0, secondValue = 0, count = 0;
    uint16_t kind = 0;
    if (!stored::getU32(in, second) || !stored::getU32(in, first) || !stored::getU16(in, kind) ||
        !stored::getU32(in, firstValue) || !stored::getU32(in, secondValue) || !stored::getU32(in, count))
        return;
    secondVersion_ = second;
    firstVersion_ = first;
    kind_ = kind;
    firstValue_ = firstValue;
    secondValue_ = secondValue;
    clearStrings();
    if (!stored::canHold(in, count)) {
        stored::markFailed(in);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        RWCString text;
        if (!stored::getString(in, text)) return;
        appendString(text);
    }
}

void GPMDVersionInfo::saveGuts(RWvostream& stream) const { save(stream); }
void GPMDVersionInfo::saveGuts(RWFile& file) const { save(file); }
void GPMDVersionInfo::restoreGuts(RWvistream& stream) { restore(stream); }
void GPMDVersionInfo::restoreGuts(RWFile& file) { restore(file); }

RWCollectable* GPMDVersionInfo::createInstance() { return new GPMDVersionInfo; }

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
