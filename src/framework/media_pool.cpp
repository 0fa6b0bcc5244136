/*
 * Finds the medium a printer uses for a given paper, and gives a turned sheet the printer's
 * margins where it still carries them. Lookups all run through GFilteredMediaIterator, which steps
 * an index over the pool's children and stops at those that match orientation, resolutions and
 * size range. findMedia adds the paper id and lends out the pool's own object, while
 * printerMediaFor answers a separate medium by value. turnedOnPrinter asks printerMediaFor twice,
 * before and after the turn, and falls back to the plainly turned medium when either answer is
 * missing or unusable.
 */
#include "framework/media_pool.h"

#include "framework/fields.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/object_registry.h"

// --- GFilteredMediaIterator ---

GFilteredMediaIterator::GFilteredMediaIterator(GMediaPool& pool, int32_t orientation, uint16_t resolutionX,
                                               uint16_t resolutionY, const GShortPair& minimumSize,
                                               const GShortPair& maximumSize)
    : pool_(pool),
      orientation_(orientation),
      resolutionX_(resolutionX),
      resolutionY_(resolutionY),
      minimumSize_(minimumSize),
      maximumSize_(maximumSize) {}

GFilteredMediaIterator::~GFilteredMediaIterator() = default;

bool GFilteredMediaIterator::passes(const GObject* object) const {
    const auto* media = dynamic_cast<const GMedia*>(object);
    if (!media) return false;
    const GShortPair& size = media->size();
    // Both resolutions must match on their own axis: a medium of 600 by 1200 dpi does not pass a
    // filter for 1200 by 600.
    return media->orientation() == orientation_ && media->resolutionX() == resolutionX_ &&
           media->resolutionY() == resolutionY_ && minimumSize_.width() <= size.width() &&
           size.height() >= minimumSize_.height() && maximumSize_.width() >= size.width() &&
           size.height() <= maximumSize_.height();
}

GObject* GFilteredMediaIterator::current() {
    const GChildVector& media = pool_.children();
    // The count is read afresh on each call, so a pool that has shrunk below the position gives
    // null instead of a stale entry.
    if (position_ < 0 || position_ >= int64_t(media.count())) return nullptr;
    return media.at(static_cast<uint32_t>(position_));
}

GMedia* GFilteredMediaIterator::currentMedia() { return dynamic_cast<GMedia*>(current()); }

// The reference counts the medium separately from the pool, so it suits a caller that will replace
// the entry with insert.
GObjectPtr GFilteredMediaIterator::currentRef() { return GObjectPtr(current()); }

void GFilteredMediaIterator::insert(GObject* object) {
    if (!object) return;
    if (!current()) {
        // The iterator takes charge of the object it is given, so one that cannot be placed is
        // released here and must not be used by the caller afterwards.
        framework::releaseObject(object);
        return;
    }
    // The position stays put: current() then answers what now stands there, unfiltered, and the
    // next advance goes on behind it.
    pool_.putChildAt(static_cast<uint32_t>(position_), object);
}

bool GFilteredMediaIterator::advance() {
    const GChildVector& media = pool_.children();
    // Stepping before testing makes -1 lead to index 0 and keeps a second call from answering the
    // same medium. The 64-bit position can pass the last 32-bit index without wrapping.
    for (++position_; position_ < int64_t(media.count()); ++position_)
        if (passes(media.at(static_cast<uint32_t>(position_)))) return true;
    // Because the end resets the walk, calling advance again after false starts over at the first
    // medium; a loop has to stop at the first false.
    position_ = -1;
    return false;
}

bool GFilteredMediaIterator::next() { return advance(); }

void GFilteredMediaIterator::reset() { position_ = -1; }

// --- GMediaPool ---

GMediaPool::GMediaPool() = default;

GMediaPool::GMediaPool(const uint32_t& id) : GEnumAttribute(id) {}

GMediaPool::GMediaPool(const GMediaPool& other) = default;

GMediaPool& GMediaPool::operator=(const GMediaPool& other) = default;

GMediaPool::~GMediaPool() = default;

QV_DEFINE_KIND(GMediaPool, GEnumAttribute, classid::GMediaPool)
QV_DEFINE_STORED_FIELDS(GMediaPool, GEnumAttribute)

GObject* GMediaPool::newSpecies() const { return new GMediaPool; }

GObject* GMediaPool::copy() const {
    auto* result = new GMediaPool(*this);
    // A copy that could not share every medium is no copy.
    if (result && result->entries() != entries()) {
        delete result;
        return nullptr;
    }
    return result;
}

RWCollectable* GMediaPool::createInstance() { return new GMediaPool; }

bool GMediaPool::equals(const GObject& other) const {
    if (this == &other) return true;
    return other.isA() == isA() && GEnumAttribute::equals(other);
}

bool GMediaPool::acceptsChild(const GObject& object) const {
    return object.isKindOf(classid::GMedia) && GEnumAttribute::acceptsChild(object);
}

bool GMediaPool::acceptsStoredChild(const GObject& child) const {
    // Restored children pass through this separate check, so a rule added to acceptsChild has to
    // be added here too if it is to hold for stored pools.
    return child.isKindOf(classid::GMedia) && GEnumAttribute::acceptsStoredChild(child);
}

GFilteredMediaIterator* GMediaPool::createFilteredIterator(int32_t orientation, uint16_t resolutionX,
                                                           uint16_t resolutionY, const GShortPair& minimumSize,
                                                           const GShortPair& maximumSize) {
    return new GFilteredMediaIterator(*this, orientation, resolutionX, resolutionY, minimumSize, maximumSize);
}

GFilteredMediaIterator* GMediaPool::createFilteredIterator(int32_t orientation, uint16_t resolution,
                                                           const GShortPair& minimumSize,
                                                           const GShortPair& maximumSize) {
    return createFilteredIterator(orientation, resolution, resolution, minimumSize, maximumSize);
}

GMedia* GMediaPool::findMedia(int16_t paperId, int32_t orientation, uint16_t resolutionX, uint16_t resolutionY) {
    // The same walk as a filtered iterator's, without the heap.
    GFilteredMediaIterator media(*this, orientation, resolutionX, resolutionY, framework::kSmallestMediaSize,
                                 framework::kLargestMediaSize);
    // With several matching entries the earliest inserted one wins. The pointer outlives the local
    // iterator because the pool owns the medium.
    while (media.advance()) {
        GMedia* candidate = media.currentMedia();
        if (candidate && candidate->paperId() == paperId) return candidate;
    }
    return nullptr;
}

GMedia* GMediaPool::findMedia(int16_t paperId, int32_t orientation, uint16_t resolution) {
    return findMedia(paperId, orientation, resolution, resolution);
}

std::optional<GMedia> GMediaPool::printerMediaFor(int16_t paperId, int32_t orientation, uint16_t resolutionX,
                                                  uint16_t resolutionY) {
    const GMedia* entry = findMedia(paperId, orientation, resolutionX, resolutionY);
    if (!entry) return std::nullopt;
    // A copy, so a caller can change the result without altering the pool's entry.
    return GMedia(*entry);
}

std::optional<GMedia> GMediaPool::printerMediaFor(const GMedia& paper, int32_t orientation) {
    // Turned before the lookup because a quarter turn swaps the resolutions: a portrait paper of
    // 600 by 1200 dpi has to be sought in landscape at 1200 by 600.
    const GMedia sheet = paper.orientation() == orientation ? paper : framework::turnedMedia(paper, orientation);
    const uint16_t resolutionX = sheet.resolutionX(), resolutionY = sheet.resolutionY();
    // Compared as unsigned, so a negative id counts as custom: -1 is 0xFFFF and lies above 0x4000,
    // while id 9 is standard.
    if (static_cast<uint16_t>(paper.paperId()) < static_cast<uint16_t>(framework::kFirstUserPaperId))
        return printerMediaFor(paper.paperId(), orientation, resolutionX, resolutionY);
    // A custom size: the printer's margins are those of its largest custom
    // size, the imageable area grows or shrinks with the sheet.
    const GMedia* model = findMedia(framework::kLargestCustomPaperId, orientation, resolutionX, resolutionY);
    if (!model) return std::nullopt;
    // Only the borders come from the model: with left 100 and right 120, a custom sheet 3000 dots
    // wide gets an imageable width of 2780, whatever the model's own width.
    return sheet.withMargins(model->margins());
}

// --- Persistence ---

void GMediaPool::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kMediaPoolVersion);
}

void GMediaPool::readOwnFields(GFieldReader& in) {
    // Read and not looked at: the pool has no fields of its own.
    in.ignoredVersion();
}

namespace framework {

namespace {
const GClassRegistration kMediaPoolClasses[] = {
    {classid::GMediaPool, "GMediaPool", &GMediaPool::createInstance},
};
GClassGroup g_mediaPoolClasses(kMediaPoolClasses);
}  // namespace

bool registerMediaPoolClasses() { return g_mediaPoolClasses.registerClasses(&unregisterGroup<g_mediaPoolClasses>); }

GMedia turnedOnPrinter(GMediaPool* printer, const GMedia& media, int32_t degrees) {
    const GMedia turned = turnedMedia(media, degrees);
    if (!printer) return turned;
    const std::optional<GMedia> own = printer->printerMediaFor(media, media.orientation());
    // Asks for the turned medium's orientation and not for degrees, since turnedMedia replaces an
    // unknown angle by 0: 45 looks up the sheet at 0.
    const std::optional<GMedia> sheet = printer->printerMediaFor(media, turned.orientation());
    // Equal margins are the sign that no one has changed them. Both sides are in dots at the same
    // resolutions, so they compare directly; a difference of one dot already keeps the medium's
    // own margins.
    if (!own || !sheet || own->margins() != media.margins()) return turned;
    const MediaMargins margins = sheet->margins();
    // Refuses margins that leave nothing to print on: a turned width of 200 with left and right of
    // 120 each leaves -40, so the plainly turned medium is answered.
    if (margins.left < 0 || margins.top < 0 || turned.size().width() - margins.left - margins.right <= 0 ||
        turned.size().height() - margins.top - margins.bottom <= 0)
        return turned;
    return turned.withMargins(margins);
}

}  // namespace framework
