// Per device: the fonts, brushes and pens realized for the engine, by key,
// and the counter that numbers the device's fonts.
#pragma once

#include <cstdint>
#include <mutex>

class GDevice;
class GFont;
class GObject;

class GFontRepository {
public:
    static constexpr uint32_t kBucketCount = 64;

    explicit GFontRepository(GDevice* device);
    GFontRepository(const GFontRepository&) = delete;
    GFontRepository& operator=(const GFontRepository&) = delete;
    // Drops every reference the maps hold.
    virtual ~GFontRepository();

    // Store under the key: the map holds one reference; an object already
    // stored there is kept as it is, another one is replaced (and deleted
    // when that was its last reference). putFont first sets the font's
    // number to 0.
    virtual void putBrush(const uint32_t& key, GObject* object);
    virtual void putFont(const uint32_t& key, GFont* font);
    virtual void putPen(const uint32_t& key, GObject* object);
    // 1 when an entry was removed. removeFont first clears the font's engine
    // font object, since that may be gone.
    virtual int removeBrush(const uint32_t& key);
    virtual int removeFont(const uint32_t& key);
    virtual int removePen(const uint32_t& key);
    // Remove the entry and answer its object, which lives on only while
    // someone else holds a reference; null when absent.
    virtual GObject* takeBrush(const uint32_t& key);
    virtual GFont* takeFont(const uint32_t& key);
    virtual GObject* takePen(const uint32_t& key);
    // A new copy owned by the caller (for fonts, a handle sharing the stored
    // implementation); null when absent.
    virtual GObject* getBrush(const uint32_t& key);
    virtual GFont* getFont(const uint32_t& key);
    virtual GObject* getPen(const uint32_t& key);
    // The stored object itself; null when absent.
    virtual GObject* lookupPen(const uint32_t& key);
    virtual GObject* lookupBrush(const uint32_t& key);
    // A new no-brush / no-pen (null when memory ran out).
    virtual GObject* createBrush();
    virtual GObject* createPen();
    virtual void clear();
    virtual int containsFont(const uint32_t& key);
    virtual int containsBrush(const uint32_t& key);
    virtual int containsPen(const uint32_t& key);
    // Hands everything to the other repository: it ends with this one's
    // brushes, pens and fonts, and this one ends empty.
    virtual void transferAll(GFontRepository& other);
    virtual uint16_t nextFontNumber();
    virtual void advanceFontNumber();
    virtual void resetFontNumbers();
    virtual void copyBrushes(GFontRepository& other);
    // Swaps the font maps and re-homes the moved fonts to the other's device.
    virtual void transferFonts(GFontRepository& other);
    virtual void copyPens(GFontRepository& other);

    GDevice* device() const { return device_; }
    uint32_t fontCount();
    uint32_t brushCount();
    uint32_t penCount();
    static uint32_t bucketOf(uint32_t key) { return (key >> 3) % kBucketCount; }
    // Keys in the same bucket as `key`, in bucket order (tests).
    uint32_t fontBucketSize(uint32_t key);

protected:
    struct Entry {
        uint32_t key = 0;
        GObject* object = nullptr;
        Entry* next = nullptr;
    };
    struct Map {
        Entry* buckets[kBucketCount] = {};
        uint32_t count = 0;
    };

    // Every map access runs under this lock; a destroyed engine font may
    // drop fonts from another thread.
    std::recursive_mutex lock_;

    // Empties the font map only.
    void clearFonts();

private:
    static void put(Map& map, uint32_t key, GObject* object);
    static Entry* find(const Map& map, uint32_t key);
    static GObject* take(Map& map, uint32_t key);
    static void drop(GObject* object);
    static void empty(Map& map);
    static void copyInto(const Map& from, Map& to);

    Map brushMap_;
    Map fontMap_;
    Map penMap_;
    GDevice* device_;
    uint16_t nextFontNumber_ = 1;
};
