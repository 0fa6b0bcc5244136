/*
 * Holds the regions that limit drawing: the page, a path, a list of rectangles or one rectangle.
 * The shared base keeps and compares the winding and exclusive flags; each kind adds its own
 * shape, stored level and accept callback. boundingRectangle answers 1 and fills its argument when
 * there are bounds, else 0 with the argument untouched. The path and list kinds hold separately
 * allocated data, so copying them can fall short, and their copy methods check for that and answer
 * null.
 */
#include "graphics/clip.h"

#include <algorithm>
#include <cstring>

#include "classlib/persist.h"
#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/path_graphic.h"
#include "pipeline/peripheral.h"
#include "runtime/heap.h"

namespace {

// Bytes of one stored rectangle.
constexpr uint32_t kStoredRectSize = 4 * sizeof(int16_t);

// The order left, top, right, bottom is part of the stored form and must match readRect.
void writeRect(GFieldWriter& out, const GRect16& r) {
    out.i16(r.left);
    out.i16(r.top);
    out.i16(r.right);
    out.i16(r.bottom);
}

// Stops at the first field that fails, which can leave r half filled; callers therefore read into
// a scratch rectangle and take it over only on success.
bool readRect(GFieldReader& in, GRect16& r) {
    return in.i16(r.left) && in.i16(r.top) && in.i16(r.right) && in.i16(r.bottom);
}

}  // namespace

namespace graphics {

// Takes the inner edge on each side: {0,0,10,10} with {5,5,20,20} gives {5,5,10,10}. Rectangles
// that merely touch, such as {0,0,10,10} and {10,0,20,10}, give left 10 and right 10, which counts
// as no overlap and answers the default rectangle.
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

QV_DEFINE_KIND(GClip, GGraphicAttribute, classid::GClip)
QV_DEFINE_STORED_FIELDS(GClip, GGraphicAttribute)

bool GClip::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* clip = dynamic_cast<const GClip*>(&other);
    // The class is not compared here; the derived equals methods add the isA test, without which a
    // page clip and a path clip with equal flags and ids would match at this level.
    return clip && clip->id() == id() && clip->winding_ == winding_ && clip->exclusive_ == exclusive_;
}

RWCollectableId GClip::typeCode() const { return graphics::kClipFamily; }

int GClip::boundingRectangle(GRect16&) const { return 0; }

void GClip::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kClipVersion);
    out.i32(winding_);
    out.i32(exclusive_);
}

void GClip::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kClipVersion) return;
    int32_t winding = 0, exclusive = 0;
    // Both flags must arrive before either is stored, so a stream that ends between them cannot
    // leave a mix of old and new.
    if (!in.i32(winding) || !in.i32(exclusive)) return;
    winding_ = winding;
    exclusive_ = exclusive;
}

// --- GClipToPage ----------------------------------------------------------------------------------

GClipToPage::GClipToPage(const uint32_t& id) : GClip(graphics::kClipInclusive, graphics::kClipWinding, id) {}
GClipToPage::~GClipToPage() = default;

QV_DEFINE_PERSISTENT(GClipToPage, GClip, classid::GClipToPage)
QV_DEFINE_STORED_FIELDS(GClipToPage, GClip)

bool GClipToPage::equals(const GObject& other) const { return other.isA() == isA() && GClip::equals(other); }

void GClipToPage::writeOwnFields(GFieldWriter& out) const { out.version(graphics::kClipToPageVersion); }

// The level stores nothing but its version word.
void GClipToPage::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    // Nothing depends on the value, but the word has to be consumed to keep the stream in step.
    in.version(version);
}

uint16_t GClipToPage::accept(GPeripheral& peripheral) { return peripheral.onClipToPage(*this); }

// --- GClipToPath ----------------------------------------------------------------------------------

GClipToPath::GClipToPath() = default;

GClipToPath::GClipToPath(GPathGraphic* path, int32_t exclusive, int32_t winding, const uint32_t& id)
    : GClip(exclusive, winding, id), path_(path) {}

// A constructor cannot answer failure: if the deep copy yields no path, path_ stays empty, and
// copy() below finds out by comparing with the source.
GClipToPath::GClipToPath(const GClipToPath& other) : GClip(other) {
    if (!other.path_) return;
    // A path of its own, parts included, so that later changes to the
    // source's path (a device still building it) do not reach the copy.
    if (auto* copy = dynamic_cast<GPathGraphic*>(other.path_->deepCopy())) path_.assign(copy);
}

GClipToPath::~GClipToPath() = default;

QV_DEFINE_KIND(GClipToPath, GClip, classid::GClipToPath)
QV_DEFINE_STORED_FIELDS(GClipToPath, GClip)

GObject* GClipToPath::newSpecies() const { return new GClipToPath; }

GObject* GClipToPath::copy() const {
    auto* made = new GClipToPath(*this);
    // A source without a path is copied normally. A source with a path whose copy has none means
    // the deep copy failed, and handing that out would silently lose the clip shape.
    if (made && path_ && !made->path_) {
        delete made;
        return nullptr;
    }
    return made;
}

bool GClipToPath::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GClip::equals(other)) return false;
    const auto* clip = dynamic_cast<const GClipToPath*>(&other);
    if (!clip) return false;
    // One missing path decides the answer here, so the dereference below has a path on both sides.
    if (!path_ || !clip->path_) return !path_ && !clip->path_;
    return path_->equals(*clip->path_);
}

void GClipToPath::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kClipToPathVersion);
    out.object(path_.get());
}

void GClipToPath::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kClipToPathVersion) return;
    // The old path is dropped once the version is accepted, so a null, refused or failed record
    // leaves the clip without a path rather than with a stale one. An unexpected version returns
    // earlier and keeps it.
    path_.reset();
    // Only a path gets through: the reader drops anything else itself, so
    // later back references to it stay safe.
    const RWClassCheck onlyPaths = [](const RWCollectable& c) {
        const auto* object = dynamic_cast<const GObject*>(&c);
        return object && object->isKindOf(classid::GPathGraphic);
    };
    RWCollectable* restored = in.object(nullptr, onlyPaths);
    path_.assign(dynamic_cast<GPathGraphic*>(restored));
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
    // Goes through append like the other constructors, so rects_ is always a block from the
    // runtime heap, as the destructor expects. Without memory the list stays empty.
    append(&rect, 1);
}

GClipToRectangle::GClipToRectangle(const GRect16* rects, uint32_t count, int32_t exclusive, int32_t winding,
                                   const uint32_t& id)
    : GClip(exclusive, winding, id) {
    if (rects) append(rects, count);
}

GClipToRectangle::GClipToRectangle(const GClipToRectangle& other) : GClip(other) {
    // Gives the copy its own block, since both destructors free theirs. When memory runs out the
    // count stays 0, which copy() detects.
    append(other.rects_, other.count_);
}

GClipToRectangle::~GClipToRectangle() { runtime::free(rects_); }

// Builds the joined list in a new block and swaps it in last, so a failure answers false with the
// old list and count unchanged. Each call allocates the exact total and copies what is there, so
// adding many rectangles is cheaper in one call than one by one.
bool GClipToRectangle::append(const GRect16* rects, uint32_t n) {
    if (n == 0) return true;
    // The sum is formed in 64 bits because 0xFFFFFFFF + 1 would wrap to 0 in 32; the test below
    // then keeps the byte size within 32 bits.
    const uint64_t total = uint64_t{count_} + n;
    if (total > UINT32_MAX / sizeof(GRect16)) return false;
    auto* grown = static_cast<GRect16*>(runtime::malloc(static_cast<std::size_t>(total) * sizeof(GRect16)));
    if (!grown) return false;
    if (count_) std::memcpy(grown, rects_, count_ * sizeof(GRect16));
    std::memcpy(grown + count_, rects, static_cast<std::size_t>(n) * sizeof(GRect16));
    // Freed only after both copies, so the rectangles passed in may even lie in this object's own
    // list.
    runtime::free(rects_);
    rects_ = grown;
    count_ = static_cast<uint32_t>(total);
    return true;
}

QV_DEFINE_KIND(GClipToRectangle, GClip, classid::GClipToRectangle)
QV_DEFINE_STORED_FIELDS(GClipToRectangle, GClip)

GObject* GClipToRectangle::newSpecies() const { return new GClipToRectangle; }

GObject* GClipToRectangle::copy() const {
    auto* made = new GClipToRectangle(*this);
    // The copy constructor either takes the whole list or leaves it empty, so differing counts
    // mean that memory ran out.
    if (made && made->count_ != count_) {
        delete made;
        return nullptr;
    }
    return made;
}

bool GClipToRectangle::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GClip::equals(other)) return false;
    const auto* clip = dynamic_cast<const GClipToRectangle*>(&other);
    // The counts are compared first, so std::equal never runs past the other list. Order matters:
    // the same rectangles in another sequence are not equal.
    return clip && clip->count_ == count_ && std::equal(rects_, rects_ + count_, clip->rects_);
}

GRect16 GClipToRectangle::rectangle(uint32_t index) const { return index < count_ ? rects_[index] : GRect16{}; }

int GClipToRectangle::boundingRectangle(GRect16& rect) const {
    // An empty list has no bounds (rather than reading a first rectangle
    // that is not there).
    if (count_ == 0) return 0;
    GRect16 bounds = rects_[0];
    // Starts from the first rectangle, not from a default one, which could pull the bounds towards
    // its own coordinates.
    for (uint32_t i = 1; i < count_; ++i) bounds = graphics::unionOf(bounds, rects_[i]);
    rect = bounds;
    return 1;
}

void GClipToRectangle::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kClipToRectangleVersion);
    out.u32(count_);
    for (uint32_t i = 0; i < count_; ++i) writeRect(out, rects_[i]);
}

void GClipToRectangle::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kClipToRectangleVersion) return;
    uint32_t count = 0;
    if (!in.u32(count) || count == 0) return;
    // A count whose rectangles cannot all be in what is left is damage.
    if (!in.canHold(uint64_t{count} * kStoredRectSize)) {
        in.markFailed();
        return;
    }
    auto* rects = static_cast<GRect16*>(runtime::malloc(static_cast<std::size_t>(count) * sizeof(GRect16)));
    if (!rects) {
        in.markFailed();
        return;
    }
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) ok = readRect(in, rects[i]);
    // Only a whole list is appended.
    if (ok && !append(rects, count)) in.markFailed();
    // append copies the rectangles, so the scratch block is released whether the list was taken
    // over or not.
    runtime::free(rects);
}

uint16_t GClipToRectangle::accept(GPeripheral& peripheral) { return peripheral.onClipToRectangle(*this); }

RWCollectable* GClipToRectangle::createInstance() { return new GClipToRectangle; }

// --- GClipToSingleRectangle -----------------------------------------------------------------------

GClipToSingleRectangle::GClipToSingleRectangle() = default;

GClipToSingleRectangle::GClipToSingleRectangle(const GRect16& rect, int32_t exclusive, int32_t winding,
                                               const uint32_t& id)
    : GClip(exclusive, winding, id), rect_(rect) {}

GClipToSingleRectangle::~GClipToSingleRectangle() = default;

QV_DEFINE_PERSISTENT(GClipToSingleRectangle, GClip, classid::GClipToSingleRectangle)
QV_DEFINE_STORED_FIELDS(GClipToSingleRectangle, GClip)

bool GClipToSingleRectangle::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GClip::equals(other)) return false;
    const auto* clip = dynamic_cast<const GClipToSingleRectangle*>(&other);
    return clip && clip->rect_ == rect_;
}

// Unlike the list, this kind has a rectangle from construction on, so it answers 1 even when that
// is still the default one.
int GClipToSingleRectangle::boundingRectangle(GRect16& rect) const {
    rect = rect_;
    return 1;
}

void GClipToSingleRectangle::writeOwnFields(GFieldWriter& out) const {
    out.version(graphics::kClipToSingleRectangleVersion);
    writeRect(out, rect_);
}

void GClipToSingleRectangle::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != graphics::kClipToSingleRectangleVersion) return;
    GRect16 rect;
    if (readRect(in, rect)) rect_ = rect;
}

uint16_t GClipToSingleRectangle::accept(GPeripheral& peripheral) {
    return peripheral.onClipToSingleRectangle(*this);
}

namespace graphics {

namespace {
// GClip itself has no entry; the table lists the four kinds that have a creator, each under its
// own class id.
const framework::GClassRegistration kClipClasses[] = {
    {classid::GClipToRectangle, "GClipToRectangle", &GClipToRectangle::createInstance},
    {classid::GClipToPath, "GClipToPath", &GClipToPath::createInstance},
    {classid::GClipToPage, "GClipToPage", &GClipToPage::createInstance},
    {classid::GClipToSingleRectangle, "GClipToSingleRectangle", &GClipToSingleRectangle::createInstance},
};
framework::GClassGroup g_clipClasses(kClipClasses);
}  // namespace

bool registerClipClasses() { return g_clipClasses.registerClasses(&framework::unregisterGroup<g_clipClasses>); }

}  // namespace graphics
