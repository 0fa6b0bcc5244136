/*
 * Counts references to store records, forms their index keys, and writes and reads them through an
 * RWFile. A record starts as a snapshot of a GObject's class, serial number and id, and GRecordPtr
 * deletes it when the last counted handle goes. Saving writes the base part first and then what
 * the subclass adds; restoring follows the same order, beginning with readRecordPart, whose false
 * result ends the restore. A composite restores its children through recursiveRestoreFrom, which
 * can lead back into the same restoreGuts, so a per-thread counter limits the depth. Damaged input
 * is reported through the file's error flag.
 */
#include "framework/record.h"

#include "classlib/persist.h"
#include "classlib/rwfile.h"
#include "framework/object.h"
#include "framework/object_registry.h"

#include <cstdio>

namespace {

// Bytes of the GRecord part: version, class id, serial, id.
constexpr uint32_t kRecordPartSize = 14;
// And the copy number of a record that has one.
constexpr uint32_t kCopyNumberSize = 4;
// Number of GRecordComposite::restoreGuts calls now reading children on this thread. It is per
// thread so that restores running side by side do not add up against kMaxNesting.
thread_local int t_restoreDepth = 0;

const framework::GClassRegistration kRecordClasses[] = {
    {classid::GRecord, "GRecord", &GRecord::createInstance},
    {classid::GRecordProxy, "GRecordProxy", &GRecordProxy::createInstance},
    {classid::GRecordComposite, "GRecordComposite", &GRecordComposite::createInstance},
};
framework::GClassGroup g_recordClasses(kRecordClasses);

}  // namespace

// --- GRecordPtr ----------------------------------------------------------------------------

GRecordPtr::GRecordPtr(GRecord* record) : record_(record) {
    // A new record's count is -1, which addReference turns into 1, so the first handle becomes its
    // owner. From then on the record must not be deleted directly.
    if (record_) record_->addReference();
}
GRecordPtr::GRecordPtr(const GRecordPtr& other) : record_(other.record_) {
    if (record_) record_->addReference();
}
GRecordPtr& GRecordPtr::operator=(const GRecordPtr& other) {
    if (other.record_ == record_) return *this;
    // The new record is counted before the old one is released: deleting an old composite destroys
    // its child handles, and one of those may hold the new record or even be other itself. For the
    // same reason other is not touched after the delete.
    if (other.record_) other.record_->addReference();
    GRecord* old = record_;
    record_ = other.record_;
    if (old && old->removeReference() == 0) delete old;
    return *this;
}
GRecordPtr::~GRecordPtr() {
    if (record_ && record_->removeReference() == 0) delete record_;
}

// --- GRecord -------------------------------------------------------------------------------

GRecord::GRecord(const GObject& object)
    : classId_(object.isA()), serial_(object.serialNumber()), id_(object.id()) {}
GRecord::~GRecord() = default;
RWCollectable* GRecord::newSpecies() const { return new GRecord; }
// The copy gets its own reference count, starting at -1 again; only the stored fields are carried
// over.
RWCollectable* GRecord::copy() const {
    auto* r = new GRecord;
    if (r) {
        r->classId_ = classId_;
        r->serial_ = serial_;
        r->id_ = id_;
        r->copy_ = copy_;
    }
    return r;
}
// The class of the record itself, used to recreate it. classId_ is something else: the class of
// the stored object it describes.
RWCollectableId GRecord::isA() const { return classid::GRecord; }
RWCollectable* GRecord::createInstance() { return new GRecord; }
// 14 bytes without a copy number, 18 with one. This must stay in step with what saveGuts writes.
uint32_t GRecord::binaryStoreSize() const { return kRecordPartSize + (copy_ ? kCopyNumberSize : 0); }

void GRecord::keyOf(uint32_t serial, char (&text)[16], uint32_t copy) {
    // Serial number 0x1A2B gives "1a2b", and with copy number 3 "1a2b-3". The longest key,
    // "ffffffff-fffff", takes 14 characters and the terminator, so it fits the 16. A copy number
    // of 0 or above the maximum gives the plain serial key.
    if (copy == 0 || copy > kMaxCopyNumber)
        std::snprintf(text, sizeof text, "%x", serial);
    else
        std::snprintf(text, sizeof text, "%x-%x", serial, copy);
}
void GRecord::key(char (&text)[16]) const { keyOf(serial_, text, copy_); }

void GRecord::saveGuts(RWFile& file) const {
    // The version tells the reader whether a copy number follows, so it has to be chosen by the
    // same test that writes copy_ below.
    rwSaveVersion(file, copy_ ? framework::kRecordCopyVersion : framework::kRecordVersion);
    // A failed write stays in the file's error flag, read after the record.
    (void)file.Write(static_cast<unsigned short>(classId_));
    (void)file.Write(static_cast<unsigned>(serial_));
    (void)file.Write(static_cast<unsigned>(id_));
    if (copy_) (void)file.Write(static_cast<unsigned>(copy_));
}

// Reads into locals and assigns the members only at the end, so a false result leaves the record
// as it was.
bool GRecord::readRecordPart(RWFile& file) {
    uint32_t version = 0;
    unsigned short classId = 0;
    unsigned serial = 0, id = 0, copy = 0;
    if (!rwRestoreVersion(file, version) ||
        (version != framework::kRecordVersion && version != framework::kRecordCopyVersion)) {
        file.SetError();
        return false;
    }
    if (!file.Read(classId) || !file.Read(serial) || !file.Read(id)) return false;
    if (version == framework::kRecordCopyVersion) {
        if (!file.Read(copy)) return false;
        // Version 2 promises a copy number, so 0 is refused here as well as a value above
        // kMaxCopyNumber.
        if (copy == 0 || copy > kMaxCopyNumber) {
            file.SetError();
            return false;
        }
    }
    classId_ = classId;
    serial_ = serial;
    id_ = id;
    copy_ = copy;
    return true;
}

// The result can be dropped because nothing follows the record part here. The subclasses call
// readRecordPart themselves, since they have more to read and must stop when it fails.
void GRecord::restoreGuts(RWFile& file) { readRecordPart(file); }

// --- GRecordProxy --------------------------------------------------------------------------

GRecordProxy::GRecordProxy(const GObject& handle) : GRecord(handle) {
    handle_ = GObjectPtr(handle.copy());
}
GRecordProxy::~GRecordProxy() = default;
RWCollectable* GRecordProxy::newSpecies() const { return new GRecordProxy; }
RWCollectable* GRecordProxy::copy() const {
    auto* r = new GRecordProxy;
    if (r) {
        r->classId_ = classId_;
        r->serial_ = serial_;
        r->id_ = id_;
        r->copy_ = copy_;
        r->handle_ = handle_;
    }
    return r;
}
RWCollectableId GRecordProxy::isA() const { return classid::GRecordProxy; }
RWCollectable* GRecordProxy::createInstance() { return new GRecordProxy; }
// The 4 bytes are the proxy's own version word, between the record part and the nested handle.
uint32_t GRecordProxy::binaryStoreSize() const { return GRecord::binaryStoreSize() + 4 + recursiveStoreSize(handle_.get()); }

void GRecordProxy::saveGuts(RWFile& file) const {
    GRecord::saveGuts(file);
    rwSaveVersion(file, framework::kRecordVersion);
    recursiveSaveOn(file, handle_.get());
}

void GRecordProxy::restoreGuts(RWFile& file) {
    if (!readRecordPart(file)) return;
    uint32_t version = 0;
    if (!rwRestoreVersion(file, version) || version != framework::kRecordVersion) {
        file.SetError();
        return;
    }
    // Only an on-disk store handle is taken (a restored one owns no file).
    RWCollectable* restored = recursiveRestoreFrom(file, nullptr, [](const RWCollectable& c) {
        const auto* o = dynamic_cast<const GObject*>(&c);
        return o && (o->isKindOf(classid::MPersistentCompositeOnDisk) || o->isA() == classid::GCommandCompositeOnDisk);
    });
    // If the restored object is not a GObject, the cast gives null and handle_ stays empty.
    // Nothing owns the object then, so it is deleted below.
    handle_ = GObjectPtr(dynamic_cast<GObject*>(restored));
    if (restored && !handle_.get()) delete restored;
}

// --- GRecordComposite ----------------------------------------------------------------------

GRecordComposite::~GRecordComposite() = default;
RWCollectable* GRecordComposite::newSpecies() const { return new GRecordComposite; }
RWCollectable* GRecordComposite::copy() const {
    auto* r = new GRecordComposite;
    if (r) {
        r->classId_ = classId_;
        r->serial_ = serial_;
        r->id_ = id_;
        r->copy_ = copy_;
        // Copies the handles, not the records: both composites share the same child records
        // afterwards.
        r->children_ = children_;
    }
    return r;
}
RWCollectableId GRecordComposite::isA() const { return classid::GRecordComposite; }
RWCollectable* GRecordComposite::createInstance() { return new GRecordComposite; }

uint32_t GRecordComposite::binaryStoreSize() const {
    // The 8 bytes are the composite's own version word and the child count.
    uint32_t size = GRecord::binaryStoreSize() + 8;
    for (const GRecordPtr& child : children_) size += recursiveStoreSize(child.get());
    return size;
}

uint32_t GRecordComposite::leafCount() const {
    uint32_t n = 0;
    // Nested composites add their own leaves, not themselves: two plain records and a composite of
    // three give 5. An empty composite or a null child adds 0.
    for (const GRecordPtr& child : children_) n += child ? child->leafCount() : 0;
    return n;
}

void GRecordComposite::saveGuts(RWFile& file) const {
    GRecord::saveGuts(file);
    rwSaveVersion(file, framework::kRecordVersion);
    (void)file.Write(static_cast<unsigned>(children_.size()));
    for (const GRecordPtr& child : children_) recursiveSaveOn(file, child.get());
}

void GRecordComposite::restoreGuts(RWFile& file) {
    // Cleared before anything is read, so a failed restore does not leave the former children
    // behind.
    children_.clear();
    if (!readRecordPart(file)) return;
    uint32_t version = 0, count = 0;
    if (!rwRestoreVersion(file, version) || version != framework::kRecordVersion || !file.Read(count)) {
        file.SetError();
        return;
    }
    // Every child record takes more than one byte: a larger count is damage.
    if (count > file.Remaining() || t_restoreDepth >= kMaxNesting) {
        file.SetError();
        return;
    }
    // The outermost composite is checked with depth 0 and the 64th level with 63; a 65th would see
    // 64 and is refused above.
    ++t_restoreDepth;
    for (uint32_t i = 0; i < count && !file.Error(); ++i) {
        RWCollectable* restored = recursiveRestoreFrom(
            file, nullptr, [](const RWCollectable& c) { return dynamic_cast<const GRecord*>(&c) != nullptr; });
        auto* record = dynamic_cast<GRecord*>(restored);
        if (!record) {
            delete restored;
            file.SetError();
            // Leaves the loop instead of the function, so that the depth counter is still
            // decremented. The children read so far stay in the list.
            break;
        }
        // A record restored twice in one read (a back reference) is shared.
        children_.push_back(GRecordPtr(record));
    }
    --t_restoreDepth;
}

namespace framework {
bool registerRecordClasses() { return g_recordClasses.registerClasses(&unregisterGroup<g_recordClasses>); }
}  // namespace framework
