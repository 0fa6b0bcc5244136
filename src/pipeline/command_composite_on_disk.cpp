/*
 * Keeps a composite's child commands in an on-disk store and opens that store only as long as an
 * iteration needs it. Creating an iterator first hands the font database named in the payload to
 * the installed reloader, then wraps the store's own iterator. A failed reload does not stop the
 * iteration; it is kept in fontsLost_, and failureStatus reports it alongside the store's own
 * failures. The payload travels as one more child of the store, under a reserved id.
 */
#include "pipeline/command_composite_on_disk.h"


#include "framework/fields.h"
#include "framework/object_iterator.h"
#include "framework/object_registry.h"
#include "framework/string_attribute.h"
#include "pipeline/pipeline_ids.h"
#include "platform/unicode.h"
#include "runtime/heap.h"

#include <atomic>

namespace {

const framework::GClassRegistration kCommandCompositeOnDiskClasses[] = {
    {classid::GCommandCompositeOnDisk, "GCommandCompositeOnDisk", &GCommandCompositeOnDisk::createInstance},
};
framework::GClassGroup g_commandCompositeOnDiskClasses(kCommandCompositeOnDiskClasses);

// Process-wide and shared by every composite; atomic so that it can be exchanged while another
// thread is loading it.
std::atomic<GCommandCompositeOnDisk::FontReloader> g_fontReloader{nullptr};

// The store's iterator for one iteration: the store is opened for it when
// it was closed, and closed again when the iteration ends.
class GOnDiskCompositeIterator : public GObjectIterator {
public:
    // The state is read in the initializer list, before open() changes it. A store that was
    // already open is therefore left open at the end, which lets iterations nest without the inner
    // one closing the outer one's store.
    explicit GOnDiskCompositeIterator(MPersistentCompositeOnDisk& store)
        : store_(store), closeAfter_(store.state() != MPersistentCompositeOnDisk::kOpen) {
        store_.open();
        inner_ = store_.createIterator();
    }
    // The inner iterator goes first, while the store it came from is still open.
    ~GOnDiskCompositeIterator() override {
        delete inner_;
        if (closeAfter_) store_.close();
    }
    // Every forwarder checks inner_, so when the store yields no iterator this one behaves as an
    // empty list: no current object, no advance, and inserts are dropped.
    GObject* current() override { return inner_ ? inner_->current() : nullptr; }
    void insert(GObject* object) override {
        if (inner_) inner_->insert(object);
    }
    bool advance() override { return inner_ && inner_->advance(); }
    void reset() override {
        if (inner_) inner_->reset();
    }
    GObjectPtr currentRef() override { return inner_ ? inner_->currentRef() : GObjectPtr(); }
    GObjectPtr removeCurrent() override { return inner_ ? inner_->removeCurrent() : GObjectPtr(); }
    void insertRef(const GObjectPtr& handle) override {
        if (inner_) inner_->insertRef(handle);
    }
    bool next() override { return inner_ && inner_->next(); }

private:
    MPersistentCompositeOnDisk& store_;
    bool closeAfter_;
    GObjectIterator* inner_ = nullptr;
};

// Answers null for a missing payload, a missing attribute or one of another type. The pointer
// refers to the attribute's own value, so it must not be used after the attribute is gone.
const RWCString* stringAttribute(GObject* payload, uint32_t id) {
    auto* attribute = payload ? dynamic_cast<GStringAttribute*>(payload->findById(id)) : nullptr;
    return attribute ? &attribute->value() : nullptr;
}

}  // namespace

QV_DEFINE_PERSISTENT(GCommandCompositeOnDisk, GCommandCompositeOnDiskBase, classid::GCommandCompositeOnDisk)
QV_DEFINE_STORED_FIELDS(GCommandCompositeOnDisk, GCommandCompositeOnDiskBase)

GCommandCompositeOnDisk::GCommandCompositeOnDisk(const RWWString& fileName, int32_t removeFile, const uint32_t& id)
    : GCommandCompositeOnDiskBase(id) {
    children().setId(id);
    children().setRemoveFile(removeFile);
    children().open(fileName);
}

GCommandCompositeOnDisk::GCommandCompositeOnDisk(GObject* payload, const RWWString& fileName, int32_t removeFile,
                                                 const uint32_t& id)
    : GCommandCompositeOnDiskBase(payload, id) {
    children().setId(id);
    children().setRemoveFile(removeFile);
    children().open(fileName);
}

GCommandCompositeOnDisk::~GCommandCompositeOnDisk() = default;

uint16_t GCommandCompositeOnDisk::failureStatus() const {
    // A store error takes precedence over lost fonts, which are reported only while the store
    // itself has none.
    if (fontsLost_ && !children().hasError()) return fontsLost_;
    switch (children().failure()) {
    case framework::StoreFailure::none: return 0;
    case framework::StoreFailure::noMemory: return pipeline::kStoreNoMemoryStatus;
    case framework::StoreFailure::noHandles: return pipeline::kStoreNoHandlesStatus;
    // Damage shares the final return with any value the switch does not list, so an unknown
    // failure is never reported as 0.
    case framework::StoreFailure::damaged: break;
    }
    return pipeline::kStoreUnreadableStatus;
}

bool GCommandCompositeOnDisk::equals(const GObject& other) const {
    if (this == &other) return true;
    // The class comparison must come before the static_cast below, which relies on it.
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    return children().equals(static_cast<const GCommandCompositeOnDisk&>(other).children());
}

bool GCommandCompositeOnDisk::acceptsChild(const GObject& object) const {
    return object.isKindOf(classid::GCommand);
}

uint16_t GCommandCompositeOnDisk::accept(GPeripheral&) { return 0; }

int GCommandCompositeOnDisk::replaceRef(const GObject* object, const GObjectPtr& handle) {
    const int done = children().replaceRef(object, handle);
    // The list is marked as changed only when something was really replaced.
    if (done) listChanged();
    return done;
}

void GCommandCompositeOnDisk::sharePayload(GObjectPtr& p) {
    // The old payload is removed before the null test, so passing an empty handle simply clears
    // it. The id is then set on the shared object itself, and any other holder of it sees the new
    // id.
    children().removeRefById(pipeline::kStoredPayloadId);
    if (!p) return;
    p->setId(pipeline::kStoredPayloadId);
    children().insertRef(p);
}

// The payload is taken out of the store, not just looked up; sharePayload puts one back.
GObjectPtr GCommandCompositeOnDisk::payloadRef() { return children().removeRefById(pipeline::kStoredPayloadId); }

GCommandCompositeOnDisk::FontReloader GCommandCompositeOnDisk::setFontReloader(FontReloader reloader) {
    return g_fontReloader.exchange(reloader);
}

void GCommandCompositeOnDisk::reloadFonts() {
    // Cleared first, so a failure from an earlier iteration does not linger. The early returns
    // below leave it 0: having no path, device or reloader, or a device that does not parse, does
    // not count as lost fonts.
    fontsLost_ = 0;
    const RWCString* path = stringAttribute(payload(), pipeline::kFontDatabasePathId);
    const RWCString* device = stringAttribute(payload(), pipeline::kFontDatabaseDeviceId);
    if (!path || !device || path->isNull() || device->isNull()) return;
    uint32_t handle = 0;
    // Loaded once into a local, so the pointer tested is the one called even if setFontReloader
    // runs in between.
    FontReloader reloader = g_fontReloader.load();
    if (!reloader || !pipeline::parseDeviceHandle(*device, handle)) return;
    RWWString widePath;
    if (!narrowToWide(*path, widePath) || widePath.isNull()) return;
    // Taken just before the call, so that only allocations refused from here on turn the failure
    // into an out-of-memory status.
    const uint32_t failedBefore = runtime::failedAllocations();
    if (reloader(handle, widePath)) return;
    // Memory that ran out is said as such, not as a damaged file.
    fontsLost_ = runtime::failedAllocations() != failedBefore ? pipeline::kStoreNoMemoryStatus
                                                              : pipeline::kStoreUnreadableStatus;
}

GObjectIterator* GCommandCompositeOnDisk::createIterator() {
    reloadFonts();
    // The caller owns the iterator and must delete it before this composite goes, since it holds a
    // reference to the store and may close it in its destructor.
    return new GOnDiskCompositeIterator(children());
}

void GCommandCompositeOnDisk::writeOwnFields(GFieldWriter& out) const {
    writeListFields(out, pipeline::kOnDiskCompositeVersion);
}
void GCommandCompositeOnDisk::readOwnFields(GFieldReader& in) {
    // The changed mark is cleared only after a successful read, as the list then matches what was
    // stored.
    if (readListFields(in, pipeline::kOnDiskCompositeVersion)) clearChanged();
}

namespace pipeline {

bool parseDeviceHandle(const RWCString& text, uint32_t& handle) {
    // Eight hex digits fill 32 bits exactly, so the shift below can never push a digit out.
    if (text.isNull() || text.length() > 8) return false;
    uint32_t value = 0;
    for (std::size_t i = 0; i < text.length(); ++i) {
        const char c = text[i];
        uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        else return false;
        // Each digit moves the earlier ones up four bits: "1aF" goes 0x1, 0x1a, 0x1af, which is
        // 431.
        value = (value << 4) | digit;
    }
    // Written only once the whole text has parsed, so on false the caller's handle is untouched.
    handle = value;
    return true;
}

bool registerCommandCompositeOnDiskClasses() {
    return g_commandCompositeOnDiskClasses.registerClasses(&framework::unregisterGroup<g_commandCompositeOnDiskClasses>);
}

}  // namespace pipeline
