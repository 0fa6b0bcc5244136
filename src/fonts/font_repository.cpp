/*
 * Keeps brushes, fonts and pens in three chained hash maps and counts one reference on an object
 * for each entry that holds it. The public methods take lock_ and pass the matching map to shared
 * static helpers, which do not lock and so need the caller to hold it. A reference enters through
 * put, and leaves either through drop or through take, which passes it on to the caller. Handing
 * over to another repository shares the pens and brushes, moves the fonts and then clears this
 * side.
 */
#include "fonts/font_repository.h"

#include <new>
#include <utility>

#include "fonts/font.h"
#include "framework/object.h"

using Guard = std::lock_guard<std::recursive_mutex>;

GFontRepository::GFontRepository(GDevice* device) : device_(device) {}

GFontRepository::~GFontRepository() {
    Guard guard(lock_);
    empty(brushMap_);
    empty(fontMap_);
    empty(penMap_);
}

// removeReference only counts down, so the delete has to happen here. Null is accepted because put
// calls this for a new entry that has no object yet.
void GFontRepository::drop(GObject* object) {
    if (object && object->removeReference() == 0) delete object;
}

GFontRepository::Entry* GFontRepository::find(const Map& map, uint32_t key) {
    // The low three bits of a key do not pick the bucket: keys 8 to 15 all land in bucket 1, and
    // key 512 wraps round to bucket 0. The full key must therefore be compared along the chain.
    for (Entry* e = map.buckets[bucketOf(key)]; e; e = e->next)
        if (e->key == key) return e;
    return nullptr;
}

void GFontRepository::put(Map& map, uint32_t key, GObject* object) {
    if (!object) return;
    // This reference keeps the object alive until the end of the call. An object arriving with
    // count 0 goes to 1 here, to 2 when the entry takes it, and back to 1 at the last drop;
    // storing the same object again leaves its count unchanged.
    object->addReference();
    Entry* entry = find(map, key);
    if (!entry) {
        entry = new (std::nothrow) Entry;
        if (entry) {
            entry->key = key;
            Entry** tail = &map.buckets[bucketOf(key)];
            while (*tail) tail = &(*tail)->next;
            *tail = entry;
            ++map.count;
        }
    }
    if (entry && entry->object != object) {
        drop(entry->object);
        object->addReference();
        entry->object = object;
    }
    // Without room for an entry the object is not kept: dropping the
    // reference taken above deletes an object nobody else holds.
    drop(object);
}

GObject* GFontRepository::take(Map& map, uint32_t key) {
    // Walking the links rather than the entries lets one assignment unhook the first entry of a
    // bucket as well as a later one.
    Entry** link = &map.buckets[bucketOf(key)];
    while (*link && (*link)->key != key) link = &(*link)->next;
    Entry* entry = *link;
    if (!entry) return nullptr;
    *link = entry->next;
    --map.count;
    // The map's reference is not dropped here; it goes to the caller along with the pointer.
    GObject* object = entry->object;
    delete entry;
    return object;
}

void GFontRepository::empty(Map& map) {
    for (Entry*& bucket : map.buckets)
        while (Entry* e = bucket) {
            // The bucket moves past the entry before its object is dropped, so an object's
            // destructor never runs while the map still links to it.
            bucket = e->next;
            drop(e->object);
            delete e;
        }
    map.count = 0;
}

void GFontRepository::copyInto(const Map& from, Map& to) {
    // An object ends up with one reference from each map, and a key already present in the target
    // gets the source's object.
    for (Entry* bucket : from.buckets)
        for (Entry* e = bucket; e; e = e->next) put(to, e->key, e->object);
}

void GFontRepository::putBrush(const uint32_t& key, GObject* object) {
    Guard guard(lock_);
    put(brushMap_, key, object);
}

void GFontRepository::putFont(const uint32_t& key, GFont* font) {
    if (!font) return;
    Guard guard(lock_);
    font->setFontNumber(0);
    put(fontMap_, key, font);
}

void GFontRepository::putPen(const uint32_t& key, GObject* object) {
    Guard guard(lock_);
    put(penMap_, key, object);
}

int GFontRepository::removeBrush(const uint32_t& key) {
    GObject* object = takeBrush(key);
    if (!object) return 0;
    drop(object);
    return 1;
}

int GFontRepository::removeFont(const uint32_t& key) {
    Guard guard(lock_);
    // Lookup and removal share one lock, so the entry found here is the one taken below, and its
    // reference keeps the font alive during setSystemFont.
    Entry* entry = find(fontMap_, key);
    if (!entry) return 0;
    if (GFont* font = static_cast<GFont*>(entry->object)) font->setSystemFont(nullptr);
    drop(take(fontMap_, key));
    return 1;
}

int GFontRepository::removePen(const uint32_t& key) {
    GObject* object = takePen(key);
    if (!object) return 0;
    drop(object);
    return 1;
}

GObject* GFontRepository::takeBrush(const uint32_t& key) {
    Guard guard(lock_);
    return take(brushMap_, key);
}

GFont* GFontRepository::takeFont(const uint32_t& key) {
    Guard guard(lock_);
    return static_cast<GFont*>(take(fontMap_, key));
}

GObject* GFontRepository::takePen(const uint32_t& key) {
    Guard guard(lock_);
    return take(penMap_, key);
}

GObject* GFontRepository::getBrush(const uint32_t& key) {
    Guard guard(lock_);
    Entry* entry = find(brushMap_, key);
    // Copied under the lock, so the entry cannot be removed while its object is being read.
    return entry ? entry->object->copy() : nullptr;
}

GFont* GFontRepository::getFont(const uint32_t& key) {
    Guard guard(lock_);
    Entry* entry = find(fontMap_, key);
    return entry ? static_cast<GFont*>(entry->object->copy()) : nullptr;
}

GObject* GFontRepository::getPen(const uint32_t& key) {
    Guard guard(lock_);
    Entry* entry = find(penMap_, key);
    return entry ? entry->object->copy() : nullptr;
}

GObject* GFontRepository::lookupPen(const uint32_t& key) {
    Guard guard(lock_);
    Entry* entry = find(penMap_, key);
    // No reference is added, so the pointer is good only while something else, such as the entry,
    // keeps the object alive.
    return entry ? entry->object : nullptr;
}

GObject* GFontRepository::lookupBrush(const uint32_t& key) {
    Guard guard(lock_);
    Entry* entry = find(brushMap_, key);
    return entry ? entry->object : nullptr;
}

// The no-brush and no-pen live in a layer above the fonts: made through the
// class factory by name.
GObject* GFontRepository::createBrush() { return framework::createObject("GNoBrush"); }
GObject* GFontRepository::createPen() { return framework::createObject("GNoPen"); }

// The font number counter is left alone, so numbering carries on after a clear.
void GFontRepository::clear() {
    Guard guard(lock_);
    empty(brushMap_);
    empty(fontMap_);
    empty(penMap_);
}

void GFontRepository::clearFonts() {
    Guard guard(lock_);
    empty(fontMap_);
}

int GFontRepository::containsFont(const uint32_t& key) {
    Guard guard(lock_);
    return find(fontMap_, key) ? 1 : 0;
}

int GFontRepository::containsBrush(const uint32_t& key) {
    Guard guard(lock_);
    return find(brushMap_, key) ? 1 : 0;
}

int GFontRepository::containsPen(const uint32_t& key) {
    Guard guard(lock_);
    return find(penMap_, key) ? 1 : 0;
}

void GFontRepository::transferAll(GFontRepository& other) {
    if (&other == this) return;
    copyPens(other);
    copyBrushes(other);
    transferFonts(other);
    // The pens and brushes survive because the other maps now hold references of their own; any
    // fonts the swap brought over from the other side are released here.
    clear();
}

uint16_t GFontRepository::nextFontNumber() { return nextFontNumber_; }
void GFontRepository::advanceFontNumber() { ++nextFontNumber_; }
void GFontRepository::resetFontNumbers() { nextFontNumber_ = 1; }

void GFontRepository::copyBrushes(GFontRepository& other) {
    if (&other == this) return;
    std::scoped_lock guard(lock_, other.lock_);
    copyInto(brushMap_, other.brushMap_);
}

void GFontRepository::copyPens(GFontRepository& other) {
    if (&other == this) return;
    std::scoped_lock guard(lock_, other.lock_);
    copyInto(penMap_, other.penMap_);
}

void GFontRepository::transferFonts(GFontRepository& other) {
    if (&other == this) return;
    std::scoped_lock guard(lock_, other.lock_);
    // Only bucket heads and counts change places, so nothing is allocated and no reference count
    // changes.
    std::swap(fontMap_, other.fontMap_);
    for (Entry* bucket : other.fontMap_.buckets)
        for (Entry* e = bucket; e; e = e->next) static_cast<GFont*>(e->object)->setDevice(other.device_);
}

uint32_t GFontRepository::fontCount() {
    Guard guard(lock_);
    return fontMap_.count;
}

uint32_t GFontRepository::brushCount() {
    Guard guard(lock_);
    return brushMap_.count;
}

uint32_t GFontRepository::penCount() {
    Guard guard(lock_);
    return penMap_.count;
}

uint32_t GFontRepository::fontBucketSize(uint32_t key) {
    Guard guard(lock_);
    uint32_t n = 0;
    // Counts the whole chain, whether or not the key itself is stored: with fonts under 8 and 15,
    // asking for 9 gives 2.
    for (Entry* e = fontMap_.buckets[bucketOf(key)]; e; e = e->next) ++n;
    return n;
}
