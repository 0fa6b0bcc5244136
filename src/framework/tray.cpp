/*
 * Manages a paper source that owns at most one medium through a raw pointer. Copying, assignment,
 * setMedia, releaseMedia and reading all keep that single ownership, and the destructor deletes
 * what is left. The stored form is written and read field by field in the same order, with a word
 * ahead of the medium that tells the reader whether one is there. Fill levels go through a rule
 * kept outside the class, so that other sheet holders can use it on their own level and capacity.
 */
#include "framework/tray.h"

#include "framework/fields.h"
#include "framework/media.h"
#include "framework/object_registry.h"
#include "pipeline/peripheral.h"

namespace {

// The medium follows in the stored form exactly when this word is 1.
constexpr int32_t kMediaFollows = 1;

// Gives the copy a medium of its own, since two trays sharing one pointer would both delete it.
// Null stays null.
GMedia* copyOf(const GMedia* media) { return media ? new GMedia(*media) : nullptr; }

}  // namespace

namespace framework {

int setSheetLevel(int32_t& level, int32_t capacity, int32_t value, int asPercent) {
    if (!asPercent) {
        // With a capacity of 500, a count of 499 is stored and 500 is refused. With the capacity
        // unknown (-1), every count from 0 up is refused.
        if (value >= capacity) return 0;
        level = value;
        return 1;
    }
    if (capacity == kUnknownSheetCount || capacity <= 0 || value > kFullPercent) return 0;
    // A negative percentage is no fill level.
    if (value < 0) return 0;
    // The product is formed in 64 bits because a large capacity times 100 can exceed 32 bits; the
    // quotient fits again, as it is never above the capacity. Division drops the fraction: 33
    // percent of 250 sheets is 8250 / 100, so 82.
    level = value == 0 ? 0 : static_cast<int32_t>(int64_t{capacity} * value / kFullPercent);
    return 1;
}

}  // namespace framework

GTray::GTray(const char* name, int16_t sourceId, const uint32_t& id)
    : GEnableable(id), name_(name), sourceId_(sourceId) {}

GTray::GTray(const char* name, int16_t sourceId, int32_t firstSetting, int32_t secondSetting, int32_t capacity,
             int32_t level, GMedia* media, const uint32_t& id)
    : GEnableable(id),
      name_(name),
      sourceId_(sourceId),
      firstSetting_(firstSetting),
      secondSetting_(secondSetting),
      capacity_(capacity),
      level_(level),
      media_(media) {}

GTray::GTray(uint16_t resourceId, const char* name, int16_t sourceId, int32_t firstSetting, int32_t secondSetting,
             int32_t capacity, int32_t level, GMedia* media, const char* text, const char* secondText,
             const uint32_t& id)
    : GTray(name, sourceId, firstSetting, secondSetting, capacity, level, media, id) {
    // Assigned in the body because a constructor that delegates cannot initialize members itself.
    displayString_ = GDisplayString(resourceId, text, secondText);
}

GTray::GTray(const GTray& other)
    : GEnableable(other),
      name_(other.name_),
      sourceId_(other.sourceId_),
      firstSetting_(other.firstSetting_),
      secondSetting_(other.secondSetting_),
      capacity_(other.capacity_),
      level_(other.level_),
      media_(copyOf(other.media_)),
      displayString_(other.displayString_) {}

GTray& GTray::operator=(const GTray& other) {
    // Without this test, self-assignment would delete the medium below and then copy from the
    // deleted object.
    if (this == &other) return *this;
    GEnableable::operator=(other);
    name_ = other.name_;
    sourceId_ = other.sourceId_;
    firstSetting_ = other.firstSetting_;
    secondSetting_ = other.secondSetting_;
    capacity_ = other.capacity_;
    level_ = other.level_;
    delete media_;
    media_ = copyOf(other.media_);
    displayString_ = other.displayString_;
    return *this;
}

GTray::~GTray() { delete media_; }

QV_DEFINE_PERSISTENT(GTray, GEnableable, classid::GTray)
QV_DEFINE_STORED_FIELDS(GTray, GEnableable)

bool GTray::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GEnableable::equals(other)) return false;
    const auto* tray = dynamic_cast<const GTray*>(&other);
    if (!tray || !(tray->name_ == name_) || tray->sourceId_ != sourceId_ || tray->firstSetting_ != firstSetting_ ||
        tray->secondSetting_ != secondSetting_ || tray->capacity_ != capacity_ || tray->level_ != level_ ||
        !displayString_.equals(tray->displayString_))
        return false;
    // Two trays without a medium match, and a tray with one never matches a tray without. Past
    // this line both pointers are set.
    if (!media_ || !tray->media_) return !media_ && !tray->media_;
    return media_->equals(*tray->media_);
}

GMedia* GTray::setMedia(GMedia* media) {
    // Passing the medium already held must not delete it, or the tray would keep a dangling
    // pointer.
    if (media != media_) {
        delete media_;
        media_ = media;
    }
    return media_;
}

GMedia* GTray::releaseMedia() {
    GMedia* media = media_;
    // Clearing the pointer keeps the destructor from deleting a medium the caller now owns.
    media_ = nullptr;
    return media;
}

int GTray::setLevel(int32_t value, int asPercent) {
    return framework::setSheetLevel(level_, capacity_, value, asPercent);
}

uint16_t GTray::accept(GPeripheral& peripheral) { return peripheral.onTray(*this); }

// --- Persistence ---

void GTray::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kTrayVersion);
    out.string(name_);
    out.i16(sourceId_);
    out.i32(firstSetting_);
    out.i32(secondSetting_);
    out.i32(capacity_);
    out.i32(level_);
    out.i32(media_ ? kMediaFollows : 0);
    if (media_) out.embedded(*media_);
    out.embedded(displayString_);
}

void GTray::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // The version is kept, not just checked, because the last step below depends on it.
    if (!in.version(version) || version > framework::kTrayVersion) return;
    RWCString name;
    int16_t sourceId = 0;
    int32_t first = 0, second = 0, capacity = 0, level = 0, mediaWord = 0;
    // The plain fields are read into locals, so a record that fails among them leaves the tray as
    // it was.
    if (!in.string(name) || !in.i16(sourceId) || !in.i32(first) || !in.i32(second) || !in.i32(capacity) ||
        !in.i32(level) || !in.i32(mediaWord))
        return;
    name_ = name;
    sourceId_ = sourceId;
    firstSetting_ = first;
    secondSetting_ = second;
    capacity_ = capacity;
    level_ = level;
    // The old medium goes even when the record has none, so it cannot outlive the fields it
    // belonged to.
    setMedia(nullptr);
    if (mediaWord == kMediaFollows) {
        GMedia* media = new GMedia;
        if (!media) {
            in.markFailed();
            return;
        }
        // The medium is filled before the tray adopts it. If that read fails it is deleted here,
        // and the tray stays without a medium but with the new plain fields.
        in.embedded(*media);
        if (!in.good()) {
            delete media;
            return;
        }
        media_ = media;
    }
    // A version 1 record ends before this point, so the display string is left as it was.
    if (version >= framework::kTrayVersion) in.embedded(displayString_);
}

namespace framework {

namespace {
const GClassRegistration kTrayClasses[] = {
    {classid::GTray, "GTray", &GTray::createInstance},
};
GClassGroup g_trayClasses(kTrayClasses);
}  // namespace

bool registerTrayClasses() { return g_trayClasses.registerClasses(&unregisterGroup<g_trayClasses>); }

}  // namespace framework
