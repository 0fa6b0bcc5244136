#include "graphics/clip.h"

#include <algorithm>
#include <cstring>

#include "classlib/persist.h"
#include "framework/object_registry.h"
#include "framework/stored_values.h"
#include "graphics/path_graphic.h"
#include "pipeline/peripheral.h"
#include "runtime/heap.h"

namespace {

namespace stored = framework::stored;

// Bytes of one stored rectangle.
constexpr uint32_t kStoredRectSize = 4 * sizeof(int16_t);

template <class Out>
void putRect(Out& out, const GRect16& r) {
    stored::putI16(out, r.left);
    stored::putI16(out, r.top);
    stored::putI16(out, r.right);
    stored::putI16(out, r.bottom);
}

template <class In>
bool getRect(In& in, GRect16& r) {
    return stored::getI16(in, r.left) && stored::getI16(in, r.top) && stored::getI16(in, r.right) &&
           stored::getI16(in, r.bottom);
}

// A level that stores nothing but its version word.
template <class In>
void skipVersion(In& in) {
    uint32_t version = 0;
    stored::getVersion(in, version);
}

}  // namespace

namespace graphics {

GRect16 intersection(const GRect16& a, const GRect16& b) {
    const GRect16 r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                    std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return GRect16{};
    return r;
}

}  // namespace graphics

// --- GClip ----------------------------------------------------------------------------------------

GClip::GClip() = default;

GClip::GClip(int32_t exclusive, int32_t winding, const uint32_t& id)
    : GGraphicAttribute(id), winding_(winding), exclusive_(exclusive) {}

GClip::~GClip() = default;

RWCollectableId GClip::isA() const { return classid::GClip; }

bool GClip::isKindOf(RWCollectableId classId) const {
    return classId == classid::GClip || GGraphicAttribute::isKindOf(classId);
}

bool GClip::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* clip = dynamic_cast<const GClip*>(&other);
    return clip && clip->id() == id() && clip->winding_ == winding_ && clip->exclusive_ == exclusive_;
}

RWCollectableId GClip::typeCode() const { return graphics::kClipFamily; }

int GClip::boundingRectangle(GRect16&) const { return 0; }

uint32_t GClip::binaryStoreSize() const { return GGraphicAttribute::binaryStoreSize() + 3 * sizeof(uint32_t); }

void GClip::saveGuts(RWvostream& stream) const {
    GGraphicAttribute::saveGuts(stream);
    stored::putVersion(stream, graphics::kClipVersion);
    stored::putI32(stream, winding_);
    stored::putI32(stream, exclusive_);
}

void GClip::saveGuts(RWFile& file) const {
    GGraphicAttribute::saveGuts(file);
    stored::putVersion(file, graphics::kClipVersion);
    stored::putI32(file, winding_);
    stored::putI32(file, exclusive_);
}

template <class In>
void GClip::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kClipVersion) return;
    int32_t winding = 0, exclusive = 0;
    if (!stored::getI32(in, winding) || !stored::getI32(in, exclusive)) return;
    winding_ = winding;
    exclusive_ = exclusive;
}

void GClip::restoreGuts(RWvistream& stream) {
    GGraphicAttribute::restoreGuts(stream);
    restoreFields(stream);
}

void GClip::restoreGuts(RWFile& file) {
    GGraphicAttribute::restoreGuts(file);
    restoreFields(file);
}

// --- GClipToPage ----------------------------------------------------------------------------------

GClipToPage::GClipToPage(const uint32_t& id) : GClip(graphics::kClipInclusive, graphics::kClipWinding, id) {}
GClipToPage::~GClipToPage() = default;

GObject* GClipToPage::newSpecies() const { return new GClipToPage; }
GObject* GClipToPage::copy() const { return new GClipToPage(*this); }
RWCollectableId GClipToPage::isA() const { return classid::GClipToPage; }

bool GClipToPage::isKindOf(RWCollectableId classId) const {
    return classId == classid::GClipToPage || GClip::isKindOf(classId);
}

bool GClipToPage::equals(const GObject& other) const { return other.isA() == isA() && GClip::equals(other); }

uint32_t GClipToPage::binaryStoreSize() const { return GClip::binaryStoreSize() + sizeof(uint32_t); }

void GClipToPage::saveGuts(RWvostream& stream) const {
    GClip::saveGuts(stream);
    stored::putVersion(stream, graphics::kClipToPageVersion);
}

void GClipToPage::saveGuts(RWFile& file) const {
    GClip::saveGuts(file);
    stored::putVersion(file, graphics::kClipToPageVersion);
}

void GClipToPage::restoreGuts(RWvistream& stream) {
    GClip::restoreGuts(stream);
    skipVersion(stream);
}

void GClipToPage::restoreGuts(RWFile& file) {
    GClip::restoreGuts(file);
    skipVersion(file);
}

uint16_t GClipToPage::accept(GPeripheral& peripheral) { return peripheral.onClipToPage(*this); }

RWCollectable* GClipToPage::createInstance() { return new GClipToPage; }

// --- GClipToPath ----------------------------------------------------------------------------------

GClipToPath::GClipToPath() = default;

GClipToPath::GClipToPath(GPathGraphic* path, int32_t exclusive, int32_t winding, const uint32_t& id)
    : GClip(exclusive, winding, id), path_(path) {}

GClipToPath::GClipToPath(const GClipToPath& other) : GClip(other) {
    if (!other.path_) return;
    // A path of its own, parts included, so that later changes to the
    // source's path (a device still building it) do not reach the copy.
    if (auto* copy = dynamic_cast<GPathGraphic*>(other.path_->deepCopy())) path_.assign(copy);
}

GClipToPath::~GClipToPath() = default;

GObject* GClipToPath::newSpecies() const { return new GClipToPath; }

GObject* GClipToPath::copy() const {
    auto* made = new GClipToPath(*this);
    if (made && path_ && !made->path_) {
        delete made;
        return nullptr;
    }
    return made;
}

RWCollectableId GClipToPath::isA() const { return classid::GClipToPath; }

bool GClipToPath::isKindOf(RWCollectableId classId) const {
    return classId == classid::GClipToPath || GClip::isKindOf(classId);
}

bool GClipToPath::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GClip::equals(other)) return false;
    const auto* clip = dynamic_cast<const GClipToPath*>(&other);
    if (!clip) return false;
    if (!path_ || !clip->path_) return !path_ && !clip->path_;
    return path_->equals(*clip->path_);
}

uint32_t GClipToPath::binaryStoreSize() const {
    return GClip::binaryStoreSize() + sizeof(uint32_t) + recursiveStoreSize(path_.get());
}

void GClipToPath::saveGuts(RWvostream& stream) const {
    GClip::saveGuts(stream);
    stored::putVersion(stream, graphics::kClipToPathVersion);
    recursiveSaveOn(stream, path_.get());
}

void GClipToPath::saveGuts(RWFile& file) const {
    GClip::saveGuts(file);
    stored::putVersion(file, graphics::kClipToPathVersion);
    recursiveSaveOn(file, path_.get());
}

template <class In>
void GClipToPath::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kClipToPathVersion) return;
    path_.reset();
    // Only a path gets through: the reader drops anything else itself, so
    // later back references to it stay safe.
    const RWClassCheck onlyPaths = [](const RWCollectable& c) {
        const auto* object = dynamic_cast<const GObject*>(&c);
        return object && object->isKindOf(classid::GPathGraphic);
    };
    RWCollectable* restored = recursiveRestoreFrom(in, nullptr, onlyPaths);
    path_.assign(dynamic_cast<GPathGraphic*>(restored));
}

void GClipToPath::restoreGuts(RWvistream& stream) {
    GClip::restoreGuts(stream);
    restoreFields(stream);
}

void GClipToPath::restoreGuts(RWFile& file) {
    GClip::restoreGuts(file);
    restoreFields(file);
}

uint16_t GClipToPath::accept(GPeripheral& peripheral) { return peripheral.onClipToPath(*this); }

int GClipToPath::boundingRectangle(GRect16& rect) const {
    if (!path_) return 0;
    rect = path_->bounds();
    return 1;
}

RWCollectable* GClipToPath::createInstance() { return new GClipToPath; }

// --- GClipToRectangle -----------------------------------------------------------------------------

GClipToRectangle::GClipToRectangle() = default;

GClipToRectangle::GClipToRectangle(const GRect16& rect, int32_t exclusive, int32_t winding, const uint32_t& id)
    : GClip(exclusive, winding, id) {
    append(&rect, 1);
}

GClipToRectangle::GClipToRectangle(const GRect16* rects, uint32_t count, int32_t exclusive, int32_t winding,
                                   const uint32_t& id)
    : GClip(exclusive, winding, id) {
    if (rects) append(rects, count);
}

GClipToRectangle::GClipToRectangle(const GClipToRectangle& other) : GClip(other) {
    append(other.rects_, other.count_);
}

GClipToRectangle::~GClipToRectangle() { runtime::free(rects_); }

bool GClipToRectangle::append(const GRect16* rects, uint32_t n) {
    if (n == 0) return true;
    const uint64_t total = uint64_t{count_} + n;
    if (total > UINT32_MAX / sizeof(GRect16)) return false;
    auto* grown = static_cast<GRect16*>(runtime::malloc(static_cast<std::size_t>(total) * sizeof(GRect16)));
    if (!grown) return false;
    if (count_) std::memcpy(grown, rects_, count_ * sizeof(GRect16));
    std::memcpy(grown + count_, rects, static_cast<std::size_t>(n) * sizeof(GRect16));
    runtime::free(rects_);
    rects_ = grown;
    count_ = static_cast<uint32_t>(total);
    return true;
}

GObject* GClipToRectangle::newSpecies() const { return new GClipToRectangle; }

GObject* GClipToRectangle::copy() const {
    auto* made = new GClipToRectangle(*this);
    if (made && made->count_ != count_) {
        delete made;
        return nullptr;
    }
    return made;
}

RWCollectableId GClipToRectangle::isA() const { return classid::GClipToRectangle; }

bool GClipToRectangle::isKindOf(RWCollectableId classId) const {
    return classId == classid::GClipToRectangle || GClip::isKindOf(classId);
}

bool GClipToRectangle::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GClip::equals(other)) return false;
    const auto* clip = dynamic_cast<const GClipToRectangle*>(&other);
    return clip && clip->count_ == count_ && std::equal(rects_, rects_ + count_, clip->rects_);
}

GRect16 GClipToRectangle::rectangle(uint32_t index) const { return index < count_ ? rects_[index] : GRect16{}; }

int GClipToRectangle::boundingRectangle(GRect16& rect) const {
    // An empty list has no bounds (rather than reading a first rectangle
    // that is not there).
    if (count_ == 0) return 0;
    GRect16 bounds = rects_[0];
    for (uint32_t i = 1; i < count_; ++i) bounds = graphics::unionOf(bounds, rects_[i]);
    rect = bounds;
    return 1;
}

uint32_t GClipToRectangle::binaryStoreSize() const {
    return GClip::binaryStoreSize() + 2 * sizeof(uint32_t) + kStoredRectSize * count_;
}

void GClipToRectangle::saveGuts(RWvostream& stream) const {
    GClip::saveGuts(stream);
    stored::putVersion(stream, graphics::kClipToRectangleVersion);
    stored::putU32(stream, count_);
    for (uint32_t i = 0; i < count_; ++i) putRect(stream, rects_[i]);
}

void GClipToRectangle::saveGuts(RWFile& file) const {
    GClip::saveGuts(file);
    stored::putVersion(file, graphics::kClipToRectangleVersion);
    stored::putU32(file, count_);
    for (uint32_t i = 0; i < count_; ++i) putRect(file, rects_[i]);
}

template <class In>
void GClipToRectangle::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kClipToRectangleVersion) return;
    uint32_t count = 0;
    if (!stored::getU32(in, count) || count == 0) return;
    // A count whose rectangles cannot all be in what is left is damage.
    if (!stored::canHold(in, uint64_t{count} * kStoredRectSize)) {
        stored::markFailed(in);
        return;
    }
    auto* rects = static_cast<GRect16*>(runtime::malloc(static_cast<std::size_t>(count) * sizeof(GRect16)));
    if (!rects) {
        stored::markFailed(in);
        return;
    }
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) ok = getRect(in, rects[i]);
    // Only a whole list is appended.
    if (ok && !append(rects, count)) stored::markFailed(in);
    runtime::free(rects);
}

void GClipToRectangle::restoreGuts(RWvistream& stream) {
    GClip::restoreGuts(stream);
    restoreFields(stream);
}

void GClipToRectangle::restoreGuts(RWFile& file) {
    GClip::restoreGuts(file);
    restoreFields(file);
}

uint16_t GClipToRectangle::accept(GPeripheral& peripheral) { return peripheral.onClipToRectangle(*this); }

RWCollectable* GClipToRectangle::createInstance() { return new GClipToRectangle; }

// --- GClipToSingleRectangle -----------------------------------------------------------------------

GClipToSingleRectangle::GClipToSingleRectangle() = default;

GClipToSingleRectangle::GClipToSingleRectangle(const GRect16& rect, int32_t exclusive, int32_t winding,
                                               const uint32_t& id)
    : GClip(exclusive, winding, id), rect_(rect) {}

GClipToSingleRectangle::~GClipToSingleRectangle() = default;

GObject* GClipToSingleRectangle::newSpecies() const { return new GClipToSingleRectangle; }
GObject* GClipToSingleRectangle::copy() const { return new GClipToSingleRectangle(*this); }
RWCollectableId GClipToSingleRectangle::isA() const { return classid::GClipToSingleRectangle; }

bool GClipToSingleRectangle::isKindOf(RWCollectableId classId) const {
    return classId == classid::GClipToSingleRectangle || GClip::isKindOf(classId);
}

bool GClipToSingleRectangle::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GClip::equals(other)) return false;
    const auto* clip = dynamic_cast<const GClipToSingleRectangle*>(&other);
    return clip && clip->rect_ == rect_;
}

int GClipToSingleRectangle::boundingRectangle(GRect16& rect) const {
    rect = rect_;
    return 1;
}

uint32_t GClipToSingleRectangle::binaryStoreSize() const {
    return GClip::binaryStoreSize() + sizeof(uint32_t) + kStoredRectSize;
}

void GClipToSingleRectangle::saveGuts(RWvostream& stream) const {
    GClip::saveGuts(stream);
    stored::putVersion(stream, graphics::kClipToSingleRectangleVersion);
    putRect(stream, rect_);
}

void GClipToSingleRectangle::saveGuts(RWFile& file) const {
    GClip::saveGuts(file);
    stored::putVersion(file, graphics::kClipToSingleRectangleVersion);
    putRect(file, rect_);
}

template <class In>
void GClipToSingleRectangle::restoreFields(In& in) {
    uint32_t version = 0;
    if (!stored::getVersion(in, version) || version != graphics::kClipToSingleRectangleVersion) return;
    GRect16 rect;
    if (getRect(in, rect)) rect_ = rect;
}

void GClipToSingleRectangle::restoreGuts(RWvistream& stream) {
    GClip::restoreGuts(stream);
    restoreFields(stream);
}

void GClipToSingleRectangle::restoreGuts(RWFile& file) {
    GClip::restoreGuts(file);
    restoreFields(file);
}

uint16_t GClipToSingleRectangle::accept(GPeripheral& peripheral) {
    return peripheral.onClipToSingleRectangle(*this);
}

RWCollectable* GClipToSingleRectangle::createInstance() { return new GClipToSingleRectangle; }

namespace graphics {

namespace {
const framework::GClassRegistration kClasses[] = {
    {classid::GClipToRectangle, "GClipToRectangle", &GClipToRectangle::createInstance},
    {classid::GClipToPath, "GClipToPath", &GClipToPath::createInstance},
    {classid::GClipToPage, "GClipToPage", &GClipToPage::createInstance},
    {classid::GClipToSingleRectangle, "GClipToSingleRectangle", &GClipToSingleRectangle::createInstance},
};
framework::GClassGroup g_classes(kClasses);
}  // namespace

bool registerClipClasses() { return g_classes.registerClasses(&framework::unregisterGroup<g_classes>); }

}  // namespace graphics
