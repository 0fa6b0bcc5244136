// GMediaPool: the media a device supports, as an enumerated attribute whose
// choices are GMedia records in the order they were inserted. The device,
// the DEVMODE code and the page-language generators look media up in it by
// paper id, orientation and resolution.
//
// Stored form: the enumerated attribute's, then a version word 1 that a
// restore reads and ignores.
//
// GFilteredMediaIterator walks the pool's media that have one orientation
// and resolution and a size between a minimum and a maximum.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/enum_attribute.h"
#include "framework/object_iterator.h"
#include "framework/media.h"
#include "framework/short_pair.h"

class GMediaPool;

namespace framework {
inline constexpr uint32_t kMediaPoolVersion = 1;
// The size bounds findMedia filters with: every size a medium can have.
inline constexpr GShortPair kSmallestMediaSize{0, 0};
inline constexpr GShortPair kLargestMediaSize{0x7fff, 0x7fff};
bool registerMediaPoolClasses();
}  // namespace framework

// Stands before the first medium when made. The pool must outlive it.
class GFilteredMediaIterator : public GObjectIterator {
public:
    // Media pass when their orientation and both resolutions equal the
    // given ones and their width and height lie between the minimum and
    // the maximum, both included (signed 16-bit).
    GFilteredMediaIterator(GMediaPool& pool, int32_t orientation, uint16_t resolutionX, uint16_t resolutionY,
                           const GShortPair& minimumSize, const GShortPair& maximumSize);
    ~GFilteredMediaIterator() override;

    // The medium the iterator stands on (borrowed), or null when it stands
    // on none: read it only after advance answered true.
    GObject* current() override;
    GMedia* currentMedia();
    // A counted reference to the same medium (empty when there is none).
    GObjectPtr currentRef() override;
    // The current medium leaves the pool and the object takes its place.
    // An object the pool does not take (not a medium), or one given while
    // the iterator stands on no medium, is let go.
    void insert(GObject* object) override;
    // Moves to the next medium that passes: true. At the end the iterator
    // goes back before the first medium and answers false.
    bool advance() override;
    bool next() override;
    // Back to before the first medium.
    void reset() override;

private:
    bool passes(const GObject* object) const;

    GMediaPool& pool_;
    int32_t orientation_;
    uint16_t resolutionX_;
    uint16_t resolutionY_;
    GShortPair minimumSize_;
    GShortPair maximumSize_;
    int64_t position_ = -1;
};

class GMediaPool : public GEnumAttribute {
    QV_KIND(GMediaPool)
    QV_STORED_FIELDS()
public:
    GMediaPool();
    explicit GMediaPool(const uint32_t& id);
    // Same id, serial number and enabled flag; the media are shared.
    GMediaPool(const GMediaPool& other);
    GMediaPool& operator=(const GMediaPool& other);
    ~GMediaPool() override;

    GObject* newSpecies() const override;
    GObject* copy() const override;
    // The very object, or the same class and the enumerated attribute's
    // equality.
    bool equals(const GObject& other) const override;

    // A new iterator over the media that pass the filter, owned by the
    // caller (null when memory ran out). The second form takes one
    // resolution for both axes.
    GFilteredMediaIterator* createFilteredIterator(int32_t orientation, uint16_t resolutionX, uint16_t resolutionY,
                                                   const GShortPair& minimumSize, const GShortPair& maximumSize);
    GFilteredMediaIterator* createFilteredIterator(int32_t orientation, uint16_t resolution,
                                                   const GShortPair& minimumSize, const GShortPair& maximumSize);

    // The first medium, in choice order, with that orientation, those
    // resolutions and that paper id; null when none. The pool keeps owning
    // it. The second form takes one resolution for both axes.
    GMedia* findMedia(int16_t paperId, int32_t orientation, uint16_t resolutionX, uint16_t resolutionY);
    GMedia* findMedia(int16_t paperId, int32_t orientation, uint16_t resolution);

    // The printer's own media for a paper in an orientation (degrees),
    // measured at the resolutions of `paper` turned that way: for a
    // standard paper (an id below kFirstUserPaperId) a copy of the pool's
    // entry of its paper id; for a custom size `paper` itself, turned,
    // with the margins of the pool's largest custom size. Empty when the
    // pool lacks that entry. Every stage that asks what the printer prints
    // on (the device, the margin emulation, the page languages) asks here.
    std::optional<GMedia> printerMediaFor(const GMedia& paper, int32_t orientation);
    // The same for a standard paper known by its id.
    std::optional<GMedia> printerMediaFor(int16_t paperId, int32_t orientation, uint16_t resolutionX,
                                          uint16_t resolutionY);

    static RWCollectable* createInstance();

protected:
    // Only media are choices.
    bool acceptsChild(const GObject& object) const override;
    bool acceptsStoredChild(const GObject& child) const override;

private:
    friend class GFilteredMediaIterator;

};

namespace framework {

// `media` turned to `degrees` as the printer measures it. A medium that
// holds the printer's own margins for its paper (those of
// GMediaPool::printerMediaFor in its orientation) takes the margins the
// printer has for the paper turned that way: a printer keeps its margins
// in each sheet's own reading frame, so a landscape sheet's bottom margin
// is not the portrait one's right margin. A medium whose margins a stage
// made its own, a paper the pool lacks, or no pool at all: the margins
// turn with the paper (turnedMedia). Every other field is the medium's.
GMedia turnedOnPrinter(GMediaPool* printer, const GMedia& media, int32_t degrees);

}  // namespace framework
