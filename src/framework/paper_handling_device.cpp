/*
 * Holds the modes of one paper path unit in a small hash table and keeps one of them as the
 * current mode. addMode and removeMode change the table and adjust the current mode, while
 * putMode, dropMode and clearModes touch only the table, so copying and restoring set the current
 * mode themselves. Full walks go through forEachMode, whose order also decides the stored order
 * and the choice of a new current mode. Ids stay unique: addMode drops the old entry first and the
 * restore refuses a repeated id.
 */
#include "framework/paper_handling_device.h"

#include "classlib/persist.h"
#include "framework/fields.h"
#include "framework/object_iterator.h"
#include "framework/object_ptr.h"
#include "framework/object_registry.h"
#include "framework/persistent_composite.h"

namespace {

constexpr uint16_t kNoHandlerStatus = 1;
constexpr uint32_t kFirstVersionWithFlags = 2;
// Version-1 data: a device with this many modes or more gets flag 2.
constexpr uint32_t kModesForFlag2 = 2;

// Ids 2 and 18 both land in bucket 2 and share its list, so lookups still compare the whole id.
uint32_t bucketOf(uint16_t modeId) { return modeId % framework::kModeBuckets; }

}  // namespace

// A fixed device counts as installed whatever the caller passes: optional 0 with installed 0 gives
// installed_ 1. Other values of optional keep the argument.
GPaperHandlingDevice::GPaperHandlingDevice(const char* name, int32_t kind, int32_t optional, int32_t installed,
                                           int32_t flag1, int32_t flag2, const uint32_t& id)
    : GEnableable(id),
      name_(name),
      kind_(kind),
      optional_(optional),
      installed_(optional == 0 ? 1 : installed),
      flag1_(flag1),
      flag2_(flag2) {}

GPaperHandlingDevice::GPaperHandlingDevice(uint16_t resourceId, const char* name, int32_t kind, int32_t optional,
                                           int32_t installed, int32_t flag1, int32_t flag2, const char* text,
                                           const char* secondText, const uint32_t& id)
    : GPaperHandlingDevice(name, kind, optional, installed, flag1, flag2, id) {
    displayString_ = GDisplayString(resourceId, text, secondText);
}

GPaperHandlingDevice::GPaperHandlingDevice(const GPaperHandlingDevice& other)
    : GEnableable(other),
      name_(other.name_),
      kind_(other.kind_),
      optional_(other.optional_),
      installed_(other.installed_),
      currentMode_(other.currentMode_),
      flag1_(other.flag1_),
      flag2_(other.flag2_),
      displayString_(other.displayString_) {
    // putMode leaves the current mode alone, so the one copied above stays in force.
    copyModes(other);
}

GPaperHandlingDevice& GPaperHandlingDevice::operator=(const GPaperHandlingDevice& other) {
    // Without this check clearModes would empty the very table copyModes is about to read.
    if (this == &other) return *this;
    GEnableable::operator=(other);
    name_ = other.name_;
    kind_ = other.kind_;
    optional_ = other.optional_;
    installed_ = other.installed_;
    currentMode_ = other.currentMode_;
    flag1_ = other.flag1_;
    flag2_ = other.flag2_;
    displayString_ = other.displayString_;
    clearModes();
    copyModes(other);
    return *this;
}

GPaperHandlingDevice::~GPaperHandlingDevice() { clearModes(); }

QV_DEFINE_PERSISTENT(GPaperHandlingDevice, GEnableable, classid::GPaperHandlingDevice)
QV_DEFINE_STORED_FIELDS(GPaperHandlingDevice, GEnableable)

bool GPaperHandlingDevice::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GEnableable::equals(other)) return false;
    const auto* device = dynamic_cast<const GPaperHandlingDevice*>(&other);
    // Only the number of modes counts: a device with modes 1 and 2 equals one with modes 1 and 3
    // if all else matches.
    return device && device->name_ == name_ && device->kind_ == kind_ && device->optional_ == optional_ &&
           device->installed_ == installed_ && device->currentMode_ == currentMode_ && device->flag1_ == flag1_ &&
           device->flag2_ == flag2_ && displayString_.equals(device->displayString_) &&
           device->modeCount_ == modeCount_;
}

uint16_t GPaperHandlingDevice::accept(GPeripheral&) { return kNoHandlerStatus; }

// --- The mode table ---

template <class Visit>
void GPaperHandlingDevice::forEachMode(Visit visit) const {
    // Modes added in the order 17, 2, 1 are visited as 17, 1, 2, since 17 and 1 share bucket 1.
    // The next link is read after the visit, so a visitor must not delete the mode it is given.
    for (uint32_t bucket = 0; bucket < framework::kModeBuckets; ++bucket)
        for (Mode* mode = buckets_[bucket]; mode; mode = mode->next) visit(*mode);
}

GPaperHandlingDevice::Mode* GPaperHandlingDevice::findMode(uint16_t modeId) const {
    for (Mode* mode = buckets_[bucketOf(modeId)]; mode; mode = mode->next)
        if (mode->id == modeId) return mode;
    return nullptr;
}

// Does not look for an existing entry, so the caller must make sure the id is absent; findMode
// would reach only the first of two. The entry goes to the tail to keep insertion order.
bool GPaperHandlingDevice::putMode(uint16_t modeId, GObject* object) {
    Mode* mode = new Mode;
    if (!mode) {
        framework::releaseObject(object);
        return false;
    }
    mode->id = modeId;
    mode->object.assign(object);
    Mode** link = &buckets_[bucketOf(modeId)];
    while (*link) link = &(*link)->next;
    *link = mode;
    ++modeCount_;
    return true;
}

void GPaperHandlingDevice::clearModes() {
    for (Mode*& head : buckets_) {
        while (head) {
            Mode* next = head->next;
            delete head;
            head = next;
        }
    }
    modeCount_ = 0;
}

void GPaperHandlingDevice::copyModes(const GPaperHandlingDevice& other) {
    other.forEachMode([this](const Mode& mode) { putMode(mode.id, mode.object.get()); });
}

void GPaperHandlingDevice::chooseCurrentMode() {
    currentMode_ = framework::kNoMode;
    // A separate flag is needed because a mode may itself have id 0, which equals kNoMode. The
    // walk cannot stop early, so later modes are passed over: with modes 3 and 17 left, 17 wins
    // because bucket 1 comes before bucket 3.
    bool chosen = false;
    forEachMode([&](const Mode& mode) {
        if (!chosen && mode.object) {
            currentMode_ = mode.id;
            chosen = true;
        }
    });
}

void GPaperHandlingDevice::dropMode(uint16_t modeId) {
    // link points at the pointer that leads to the entry, so unlinking works alike for the bucket
    // head and for a later entry.
    for (Mode** link = &buckets_[bucketOf(modeId)]; *link; link = &(*link)->next) {
        Mode* mode = *link;
        if (mode->id != modeId) continue;
        *link = mode->next;
        --modeCount_;
        delete mode;  // releases its reference
        return;
    }
}

bool GPaperHandlingDevice::addMode(uint16_t modeId, GObject* object) {
    // The object the old entry holds may be the one added again: held
    // here, its last reference is not the one the old entry lets go of.
    const GObjectPtr keep(object);
    // Dropping leaves currentMode_ as it is, so replacing the current mode's object keeps that
    // mode current. The new entry goes to the tail: with 1 and 17 in a bucket, adding 1 again
    // gives 17, 1.
    dropMode(modeId);
    if (!putMode(modeId, object)) return false;
    if (currentMode_ == framework::kNoMode) currentMode_ = modeId;
    return true;
}

GObject* GPaperHandlingDevice::removeModeEntry(uint16_t modeId) {
    for (Mode** link = &buckets_[bucketOf(modeId)]; *link; link = &(*link)->next) {
        Mode* mode = *link;
        if (mode->id != modeId) continue;
        *link = mode->next;
        --modeCount_;
        // The object is taken out first; otherwise deleting the entry would release the reference
        // the caller is to receive.
        GObject* object = mode->object.exchange(nullptr);
        delete mode;
        return object;
    }
    return nullptr;
}

GObject* GPaperHandlingDevice::removeMode(uint16_t modeId) {
    // Asked beforehand because a null answer from removeModeEntry can mean no entry or an entry
    // without an object. Removing a current mode that had no object must still choose another,
    // while an absent id must leave the current mode alone.
    const bool present = findMode(modeId) != nullptr;
    GObject* object = removeModeEntry(modeId);
    if (present && modeId == currentMode_) chooseCurrentMode();
    return object;
}

int GPaperHandlingDevice::selectMode(uint16_t modeId) {
    if (!hasMode(modeId)) return 0;
    currentMode_ = modeId;
    return 1;
}

int GPaperHandlingDevice::hasMode(uint16_t modeId) const {
    const Mode* mode = findMode(modeId);
    return mode && mode->object ? 1 : 0;
}

GObject* GPaperHandlingDevice::modeObject(uint16_t modeId) const {
    const Mode* mode = findMode(modeId);
    return mode ? mode->object.get() : nullptr;
}

void GPaperHandlingDevice::modeIds(std::vector<uint16_t>& ids) const {
    ids.clear();
    forEachMode([&ids](const Mode& mode) { ids.push_back(mode.id); });
}

uint32_t GPaperHandlingDevice::currentModeEntries() const {
    const GObject* object = modeObject(currentMode_);
    return object ? object->entries() : 0;
}

uint32_t GPaperHandlingDevice::minModeEntries() const {
    uint32_t smallest = 0;
    forEachMode([&smallest](const Mode& mode) {
        const uint32_t n = mode.object ? mode.object->entries() : 0;
        // Zero stands for nothing found yet, so modes without entries are skipped: counts 0, 250
        // and 100 give 100, and the answer is 0 when no mode has entries.
        if (n != 0 && (smallest == 0 || n < smallest)) smallest = n;
    });
    return smallest;
}

uint32_t GPaperHandlingDevice::maxModeEntries() const {
    uint32_t largest = 0;
    forEachMode([&largest](const Mode& mode) {
        const uint32_t n = mode.object ? mode.object->entries() : 0;
        if (n > largest) largest = n;
    });
    return largest;
}

GObjectIterator* GPaperHandlingDevice::createIterator() {
    if (GObject* object = modeObject(currentMode_)) return object->createIterator();
    return new GEmptyIterator;
}

// --- Fields ---

int32_t GPaperHandlingDevice::setOptional(int32_t optional) {
    optional_ = optional;
    if (optional == 0) installed_ = 1;
    return optional;
}

int32_t GPaperHandlingDevice::setInstalled(int32_t installed) {
    if (optional_ != 1) return 0;
    installed_ = installed;
    return 1;
}

int32_t GPaperHandlingDevice::setFlag1(int32_t flag) {
    const int32_t previous = flag1_;
    flag1_ = flag;
    return previous;
}

int32_t GPaperHandlingDevice::setFlag2(int32_t flag) {
    const int32_t previous = flag2_;
    flag2_ = flag;
    return previous;
}

// --- Persistence ---

void GPaperHandlingDevice::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kPaperHandlingDeviceVersion);
    out.string(name_);
    out.i32(kind_);
    out.i32(optional_);
    out.i32(installed_);
    out.u16(currentMode_);
    out.u32(modeCount_);
    forEachMode([&out](const Mode& mode) {
        out.u16(mode.id);
        out.object(mode.object.get());
    });
    out.i32(flag1_);
    out.i32(flag2_);
    out.embedded(displayString_);
}

void GPaperHandlingDevice::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version > framework::kPaperHandlingDeviceVersion) return;
    clearModes();
    RWCString name;
    int32_t kind = 0, optional = 0, installed = 0;
    uint16_t current = 0;
    uint32_t count = 0;
    // These are read into locals first, so a read that breaks off here changes none of the fields;
    // the mode table is already empty by then.
    if (!in.string(name) || !in.i32(kind) || !in.i32(optional) || !in.i32(installed) || !in.u16(current) ||
        !in.u32(count))
        return;
    name_ = name;
    kind_ = kind;
    optional_ = optional;
    installed_ = installed;
    currentMode_ = current;
    if (!in.canHold(count)) {
        in.markFailed();
        return;
    }
    const RWClassCheck enableable = [](const RWCollectable& candidate) {
        return dynamic_cast<const GEnableable*>(&candidate) != nullptr;
    };
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t modeId = 0;
        if (!in.u16(modeId)) return;
        auto* object = dynamic_cast<GObject*>(in.object(nullptr, enableable));
        // A mode may be stored with a null object, so the reader's state and not the pointer tells
        // whether the read failed.
        if (!in.good()) {
            if (object && object->referenceCount() < 0) framework::releaseObject(object);
            return;
        }
        // A mode is stored once. The same mode twice is damage: replacing
        // the first would delete its object in the middle of the restore,
        // where a later back reference could still name it.
        if (findMode(modeId)) {
            if (object && object->referenceCount() < 0) framework::releaseObject(object);
            in.markFailed();
            return;
        }
        // putMode has already let go of the object when it fails, so it is not released again
        // here.
        if (!putMode(modeId, object)) {
            in.markFailed();
            return;
        }
    }
    // Version 1 data ends here, so the flags are derived: three modes give flag2_ 1, one mode
    // gives 0. The display string keeps what it held.
    if (version < kFirstVersionWithFlags) {
        flag1_ = 1;
        flag2_ = modeCount_ >= kModesForFlag2 ? 1 : 0;
        return;
    }
    int32_t flag1 = 0, flag2 = 0;
    if (!in.i32(flag1) || !in.i32(flag2)) return;
    flag1_ = flag1;
    flag2_ = flag2;
    in.embedded(displayString_);
}

namespace framework {

namespace {
const GClassRegistration kPaperHandlingDeviceClasses[] = {
    {classid::GPaperHandlingDevice, "GPaperHandlingDevice", &GPaperHandlingDevice::createInstance},
};
GClassGroup g_paperHandlingDeviceClasses(kPaperHandlingDeviceClasses);
}  // namespace

bool registerPaperHandlingDeviceClasses() {
    // The group is a template argument, so the callback needs no data of its own to know which
    // classes it is for.
    return g_paperHandlingDeviceClasses.registerClasses(&unregisterGroup<g_paperHandlingDeviceClasses>);
}

}  // namespace framework
