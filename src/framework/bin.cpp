#include "framework/bin.h"

#include "framework/object_registry.h"
#include "framework/stored_values.h"

namespace {
constexpr uint16_t kNoHandlerStatus = 1;
}  // namespace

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
    displayString_ = GDisplayString(resourceId, text, secondText);
}

GBin::~GBin() = default;

GObject* GBin::newSpecies() const { return new GBin; }

GObject* GBin::copy() const { return new GBin(*this); }

RWCollectableId GBin::isA() const { return classid::GBin; }

bool GBin::isKindOf(RWCollectableId classId) const { return classId == classid::GBin || GEnableable::isKindOf(classId); }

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

uint32_t GBin::binaryStoreSize() const {
    const uint64_t size = uint64_t(GEnableable::binaryStoreSize()) + sizeof(uint32_t) + name_.binaryStoreSize() +
                          sizeof(int16_t) + 6 * sizeof(int32_t) + displayString_.binaryStoreSize();
    return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

template <class Out>
void GBin::save(Out& out) const {
    namespace stored = framework::stored;
    GEnableable::saveGuts(out);
    stored::putVersion(out, framework::kBinVersion);
    stored::putString(out, name_);
    stored::putI16(out, number_);
    stored::putI32(out, firstSetting_);
    stored::putI32(out, secondSetting_);
    stored::putI32(out, capacity_);
    stored::putI32(out, level_);
    stored::putI32(out, binKind_);
    stored::putI32(out, extraSetting_);
    displayString_.saveGuts(out);
}

template <class In>
void GBin::restore(In& in) {
    namespace stored = framework::stored;
    GEnableable::restoreGuts(in);
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version > framework::kBinVersion) return;
    RWCString name;
    int16_t number = 0;
    int32_t values[6] = {};
    bool ok = stored::getString(in, name) && stored::getI16(in, number);
    for (int32_t& value : values) ok = ok && stored::getI32(in, value);
    if (!ok) return;
    name_ = name;
    number_ = number;
    firstSetting_ = values[0];
    secondSetting_ = values[1];
    capacity_ = values[2];
    level_ = values[3];
    binKind_ = values[4];
    extraSetting_ = values[5];
    if (version >= framework::kBinVersion) displayString_.restoreGuts(in);
}

void GBin::saveGuts(RWvostream& stream) const { save(stream); }
void GBin::saveGuts(RWFile& file) const { save(file); }
void GBin::restoreGuts(RWvistream& stream) { restore(stream); }
void GBin::restoreGuts(RWFile& file) { restore(file); }

RWCollectable* GBin::createInstance() { return new GBin; }

namespace framework {

namespace {
const GClassRegistration kBinClasses[] = {
    {classid::GBin, "GBin", &GBin::createInstance},
};
GClassGroup g_binClasses(kBinClasses);
}  // namespace

bool registerBinClasses() { return g_binClasses.registerClasses(&unregisterGroup<g_binClasses>); }

}  // namespace framework
