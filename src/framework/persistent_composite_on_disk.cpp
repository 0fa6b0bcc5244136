#include "framework/persistent_composite_on_disk.h"

#include "classlib/disktree.h"
#include "classlib/filemgr.h"
#include "classlib/persist.h"
#include "engine/ddi.h"
#include "framework/fields.h"
#include "framework/object_iterator.h"
#include "framework/object_registry.h"
#include "framework/spool_file_seal.h"
#include "platform/os_factory.h"
#include "platform/unicode.h"
#include "runtime/lock.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

runtime::LockCell g_storeLock;

// The registry of open stores: one entry per open handle, in order.
struct OpenStore {
    RWCString name;
    GCountedHandle<MPersistentCompositeOnDiskImp> store;
};
std::vector<OpenStore> g_openStores;

// Handles that name a file (open or closed) and whether one of them asked
// for the file's removal: the file goes with the last of them. Found by
// name: a long spooled job has a file a page.
struct NameUse {
    int32_t handles;
    bool remove;
};
std::unordered_map<std::string, NameUse> g_nameUses;

// The class of the object stored last (all stores), and whether a composite
// is being split (its children are appended to its record, not the root).
RWCollectableId g_lastClassStored = 0;
bool g_compositeMark = false;

// Class ids that, directly after one of the first two, the full store still
// takes (only the page end is known among the classes of this driver).
constexpr RWCollectableId kLimitFollowerClass = 703;
constexpr RWCollectableId kLimitLeaderClasses[] = {702, 661};

struct StoreLock {
    StoreLock() { runtime::acquireLock(&g_storeLock); }
    ~StoreLock() { runtime::releaseLock(&g_storeLock); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
};

void useName(const RWCString& name, bool remove) {
    if (name.isNull()) return;
    const auto made = g_nameUses.try_emplace(name.str(), NameUse{0, false});
    NameUse& use = made.first->second;
    ++use.handles;
    use.remove = use.remove || remove;
}

bool registered(const RWCString& name) {
    for (const OpenStore& entry : g_openStores)
        if (entry.name == name) return true;
    return false;
}

// Drops one handle's use of the name; the file goes when it was the last
// one, no store of the name is open and removal was asked for.
void dropName(const RWCString& name) {
    if (name.isNull()) return;
    const auto found = g_nameUses.find(name.str());
    if (found == g_nameUses.end()) return;
    if (--found->second.handles > 0) return;
    const bool remove = found->second.remove;
    g_nameUses.erase(found);
    // A store file that cannot be removed is left to the spool folder's sweep.
    if (remove && !registered(name)) (void)RWFile::Remove(name.data());
}

bool isStoreHandle(const GObject& object) {
    return object.isKindOf(classid::MPersistentCompositeOnDisk) || object.isA() == classid::GCommandCompositeOnDisk;
}

// Whether a handle read from a stream may open the file: a store of that
// name is open already, or the file lies in the driver's temporary folder.
bool restoredNameAllowed(const RWCString& name) {
    if (name.isNull()) return false;
    if (registered(name)) return true;
    GOSFactory* factory = GOSFactory::instance();
    if (!factory) return false;
    RWWString wideDirectory;
    factory->tempDirectory(wideDirectory, nullptr);
    RWCString directory;
    if (wideDirectory.isNull() || !wideToNarrow(wideDirectory, directory) || directory.isNull()) return false;
    const std::string& text = name.str();
    const std::string& dir = directory.str();
    const char separator = static_cast<char>(factory->pathSeparator());
    if (text.size() <= dir.size() + 1 || text.compare(0, dir.size(), dir) != 0) return false;
    std::size_t start = dir.size();
    if (dir.back() != separator && dir.back() != '/') {
        if (text[start] != separator && text[start] != '/') return false;
        ++start;
    }
    // One plain file name: no further folders, no way up.
    const std::string rest = text.substr(start);
    return rest.find(separator) == std::string::npos && rest.find('/') == std::string::npos && rest != "." &&
           rest != ".." && rest.find(':') == std::string::npos;
}

// Handles whose store a look or change opened, kept open for the next one
// (most recent first): a filter asks a page several things in a row, and
// each open checks the file's seal and reads its root again. Past this
// many the least recently used is closed, so a job holds a few page files
// open however many pages it has.
constexpr std::size_t kLingeringStores = 4;
std::vector<MPersistentCompositeOnDisk*> g_lingering;

bool stopLingering(MPersistentCompositeOnDisk* handle) {
    const auto found = std::find(g_lingering.begin(), g_lingering.end(), handle);
    if (found == g_lingering.end()) return false;
    g_lingering.erase(found);
    return true;
}

// Why a file could not be opened: for want of memory or descriptors, else
// (missing, refused) damaged.
framework::StoreFailure openFailureOf(const RWFile& file) {
    if (file.openStatus() == STATUS_NO_MEMORY) return framework::StoreFailure::noMemory;
    if (file.openStatus() == STATUS_TOO_MANY_OPENED_FILES) return framework::StoreFailure::noHandles;
    return framework::StoreFailure::damaged;
}

void stopOnDiskStores() {
    g_lingering.clear();
    // Stores still registered write their roots back as they go.
    std::vector<OpenStore> entries;
    entries.swap(g_openStores);
    entries.clear();
    g_nameUses.clear();
    runtime::deleteLock(&g_storeLock);
}

const framework::GClassRegistration kPersistentCompositeOnDiskClasses[] = {
    {classid::MPersistentCompositeOnDisk, "MPersistentCompositeOnDisk", &MPersistentCompositeOnDisk::createInstance},
    {classid::MPersistentCompositeOnDiskImp, "MPersistentCompositeOnDiskImp",
     &MPersistentCompositeOnDiskImp::createInstance},
};
framework::GClassGroup g_persistentCompositeOnDiskClasses(kPersistentCompositeOnDiskClasses);

}  // namespace

// =========================================================================================
// The store.

QV_DEFINE_PERSISTENT(MPersistentCompositeOnDiskImp, GObject, classid::MPersistentCompositeOnDiskImp)
QV_DEFINE_STORED_FIELDS(MPersistentCompositeOnDiskImp, GObject)

void MPersistentCompositeOnDiskImp::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kOnDiskStoreVersion);
}
void MPersistentCompositeOnDiskImp::readOwnFields(GFieldReader& in) { in.ignoredVersion(); }

MPersistentCompositeOnDiskImp::MPersistentCompositeOnDiskImp() : root_(new GRecordComposite) {}

MPersistentCompositeOnDiskImp::MPersistentCompositeOnDiskImp(const RWCString& fileName, uint32_t id, bool mustExist)
    : GObject(id), root_(new GRecordComposite), fileName_(fileName) {
    openFile(mustExist);
}

// A copy is no second store on the same file: it holds no file and answers
// an error to everything.
MPersistentCompositeOnDiskImp::MPersistentCompositeOnDiskImp(const MPersistentCompositeOnDiskImp& other)
    : GObject(other), root_(new GRecordComposite), fileName_(other.fileName_), error_(1) {}

// A close that fails here has no one to tell: the handle closes the file
// itself first and reads the error (closeHandle).
MPersistentCompositeOnDiskImp::~MPersistentCompositeOnDiskImp() { (void)closeFile(); }

// Writes the record as one top-level object record into a new block.
template <class T>
static bool writeRecordBlock(RWFileManager& file, const T& object, int32_t& offset) {
    // A store that grows at its end (a page being spooled) writes the record
    // there first and takes what it wrote as the block: no pass over the
    // objects to count their bytes before.
    const int32_t at = file.nextEndBlock();
    if (at != RWFileManager::kNilOffset) {
        if (!file.SeekTo(at)) return false;
        recursiveSaveOn(file, &object);
        const int64_t end = file.CurOffset();
        if (file.Error() || end < at || end - at > RWFileManager::kMaxBlockSize || file.nextEndBlock() != at)
            return false;
        offset = file.claimEndBlock(static_cast<uint32_t>(end - at));
        return offset == at;
    }
    // The size counts the magic of a top-level record, as the save writes it.
    const uint32_t size = recursiveStoreSize(&object);
    offset = file.allocate(size);
    if (offset == RWFileManager::kNilOffset || !file.SeekTo(offset)) return false;
    recursiveSaveOn(file, &object);
    // A stored size below what was written would spill into the next block.
    const int64_t end = file.CurOffset();
    return !file.Error() && end >= offset && end - offset <= file.blockSize(offset);
}

void MPersistentCompositeOnDiskImp::openFile(bool mustExist) {
    error_ = 0;
    openFailure_ = framework::StoreFailure::none;
    if (!root_) {
        error_ = 1;
        openFailure_ = framework::StoreFailure::noMemory;
        return;
    }
    // A store written before must be found whole: a missing or empty file
    // is an error, never a new, empty store (the objects written before
    // would be lost unseen). Every byte of a file that holds anything is
    // checked against its seal before any of it is read.
    file_.reset(new (std::nothrow) RWFileManager(fileName_.data(), mustExist ? "rb+" : nullptr, mustExist,
                                                 &framework::spoolFileSealed));
    // A file that is there but could not be opened for want of descriptors
    // or memory is not damaged: the failure says which, so that the job
    // that stops on it says why.
    if (!file_) {
        openFailure_ = framework::StoreFailure::noMemory;
    } else if (!file_->RWFile::isValid() && openFailureOf(*file_) != framework::StoreFailure::damaged) {
        openFailure_ = openFailureOf(*file_);
    }
    if (openFailure_ != framework::StoreFailure::none) {
        rwReportError(RWErrorKind::formatError, "store %s: the file could not be opened (%s)", fileName_.data(),
                      openFailure_ == framework::StoreFailure::noHandles ? "too many open files" : "out of memory");
        error_ = 1;
        return;
    }
    if (mustExist && file_ && (!file_->RWFile::isValid() || file_->Size() <= 0)) {
        rwReportError(RWErrorKind::formatError, "store %s: the file written before is %s", fileName_.data(),
                      file_->RWFile::isValid() ? "empty" : "gone");
        error_ = 1;
        return;
    }
    if (!file_ || !file_->isValid()) {
        error_ = 1;
        return;
    }
    index_.reset(new (std::nothrow) RWBTreeOnDisk(*file_));
    if (!index_ || !index_->isValid()) {
        error_ = 1;
        return;
    }
    auto* root = static_cast<GRecordComposite*>(root_.get());
    root->clearChildren();
    rootOffset_ = -1;
    // A new store writes its root at its close even with nothing in it.
    modified_ = true;
    int32_t offset = -1;
    if (!index_->findValue(framework::kRootRecordKey, offset)) {
        // A new (or empty) store; one written before always has its root.
        if (mustExist) {
            rwReportError(RWErrorKind::formatError, "store %s: the root record is missing", fileName_.data());
            error_ = 1;
        }
        return;
    }
    if (file_->blockSize(offset) < 0 || !file_->SeekTo(offset)) {
        error_ = 1;
        return;
    }
    RWCollectable* read = recursiveRestoreFrom(*file_, root);
    if (read != root || file_->Error()) {
        root->clearChildren();
        error_ = 1;
        // An empty root takes its place at the close.
        rootOffset_ = offset;
        return;
    }
    // The root stays where it is until the records change.
    rootOffset_ = offset;
    modified_ = false;
}

bool MPersistentCompositeOnDiskImp::closeFile() {
    if (file_ && index_ && file_->isValid() && index_->isValid() && !file_->readOnly() && modified_) {
        // The root read at the opening gives way to the one written now.
        if (rootOffset_ >= 0) {
            int32_t old = -1;
            if (!index_->remove(framework::kRootRecordKey, &old) || old != rootOffset_ ||
                !file_->deallocate(rootOffset_))
                error_ = 1;
            rootOffset_ = -1;
        }
        int32_t offset = -1;
        if (!writeRecordBlock(*file_, *root_.get(), offset) || !index_->insertKeyAndValue(framework::kRootRecordKey, offset))
            error_ = 1;
        // The seal ends the file: at the heap's end, or over the seal (or
        // space given back) that ended it before. The index wrote its
        // information with the key; the seal's flush takes it, and all
        // written before, to the disk, where a failed write shows.
        const int64_t size = file_->Size();
        const int64_t sealAt = std::max<int64_t>(file_->endData(), size - framework::kSpoolSealBytes);
        if (!error_ && (size < 0 || !framework::sealSpoolFile(*file_, sealAt))) error_ = 1;
    }
    index_.reset();
    file_.reset();
    return error_ == 0;
}

bool MPersistentCompositeOnDiskImp::writeBlock(const GObject& object, int32_t& offset) {
    return writeRecordBlock(*file_, object, offset);
}

int32_t MPersistentCompositeOnDiskImp::error() const {
    if (file_) return (file_->Error() || error_) ? 1 : 0;
    return error_;
}

framework::StoreFailure MPersistentCompositeOnDiskImp::failure() const {
    if (!error()) return framework::StoreFailure::none;
    return openFailure_ != framework::StoreFailure::none ? openFailure_ : framework::StoreFailure::damaged;
}

int32_t MPersistentCompositeOnDiskImp::fileEnd() const { return file_ ? file_->endData() : -1; }

GRecordPtr MPersistentCompositeOnDiskImp::store(GObject& object, bool replacing) {
    if (error() || !file_ || !index_) return GRecordPtr();
    modified_ = true;
    auto* root = static_cast<GRecordComposite*>(root_.get());
    if (!replacing && root->children()->size() > framework::kMaxStoredRecords) {
        bool allowed = object.isA() == classid::GPageEnd;
        if (object.isA() == kLimitFollowerClass)
            for (RWCollectableId leader : kLimitLeaderClasses) allowed = allowed || g_lastClassStored == leader;
        if (!allowed) return GRecordPtr();
    }
    g_lastClassStored = object.isA();
    // From here a store that does not go through marks the store failed:
    // the caller's object did not go in.
    auto failed = [this] {
        error_ = 1;
        return GRecordPtr();
    };

    GRecordPtr record;
    const GObject* written = &object;
    GObjectPtr emptyCopy;
    if (isStoreHandle(object)) {
        record = GRecordPtr(new GRecordProxy(object));
    } else if (GObject* composite = object.asComposite()) {
        record = GRecordPtr(new GRecordComposite(object));
        if (!record) return failed();
        const bool enclosing = g_compositeMark;
        g_compositeMark = true;
        GOwnedIterator it(composite->createIterator());
        bool ok = it != nullptr || composite->entries() == 0;
        while (ok && it && it->advance()) {
            GObjectPtr child(it->current());
            if (!child) child = it->currentRef();
            if (!child) continue;
            GRecordPtr childRecord = store(*child, false);
            if (!childRecord) ok = false;
            else record->addChild(childRecord);
        }
        it.reset();
        g_compositeMark = enclosing;
        if (!ok) {
            discard(record);
            return failed();
        }
        // The composite itself is kept empty: a copy (with its own fields
        // and payload) without children, under the original's id and serial.
        GObject* empty = object.copy();
        if (!empty) {
            discard(record);
            return failed();
        }
        emptyCopy = GObjectPtr(empty);
        written = empty;
        if (GObject* list = empty->asComposite()) list->clear();
        empty->clear();
        empty->setId(object.id());
        empty->setSerialNumber(object.serialNumber());
    } else {
        record = GRecordPtr(new GRecord(object));
    }
    if (!record) return failed();

    // An object with the serial number of one stored already (its copy, or
    // the same object again) goes in under the next free copy number.
    char key[16];
    uint32_t copy = 0;
    for (;; ++copy) {
        if (copy > GRecord::kMaxCopyNumber) {
            rwReportError(RWErrorKind::formatError, "store %s: too many objects of serial number %x",
                          fileName_.data(), object.serialNumber());
            if (std::vector<GRecordPtr>* children = record->children())
                for (const GRecordPtr& child : *children) discard(child);
            return failed();
        }
        GRecord::keyOf(object.serialNumber(), key, copy);
        int32_t existing = 0;
        if (!index_->findValue(key, existing)) break;
    }
    record->setCopyNumber(copy);

    int32_t offset = -1;
    if (!writeBlock(*written, offset) || !index_->insertKeyAndValue(key, offset)) {
        // Space not given back is lost in the file, no data.
        if (offset != RWFileManager::kNilOffset && offset >= 0) (void)file_->deallocate(offset);
        // The children's blocks go too; the composite's own key was not made.
        if (std::vector<GRecordPtr>* children = record->children())
            for (const GRecordPtr& child : *children) discard(child);
        return failed();
    }
    if (!g_compositeMark && !replacing) root->addChild(record);
    return record;
}

void MPersistentCompositeOnDiskImp::discard(const GRecordPtr& record) {
    if (!record || !file_ || !index_) return;
    discardAt(record, 0);
}

void MPersistentCompositeOnDiskImp::discardAt(const GRecordPtr& record, int depth) {
    if (!record || depth > GRecord::kMaxNesting) return;
    modified_ = true;
    char key[16];
    record->key(key);
    int32_t offset = -1;
    if (index_->remove(key, &offset) && file_->blockSize(offset) >= 0) (void)file_->deallocate(offset);
    if (std::vector<GRecordPtr>* children = record->children())
        for (const GRecordPtr& child : *children) discardAt(child, depth + 1);
}

bool MPersistentCompositeOnDiskImp::fetchInto(const GRecordPtr& record, bool remove, GObjectPtr& out, int depth) {
    if (!record || !file_ || !index_ || depth > GRecord::kMaxNesting) return false;
    if (remove) modified_ = true;
    char key[16];
    record->key(key);
    int32_t offset = -1;
    const bool present = remove ? index_->remove(key, &offset) : index_->findValue(key, offset);
    if (!present) {
        // The record says the object was stored: the file lost it.
        error_ = 1;
        return false;
    }
    if (file_->blockSize(offset) < 0 || !file_->SeekTo(offset)) {
        error_ = 1;
        return false;
    }
    RWCollectable* read = recursiveRestoreFrom(*file_);
    auto* object = dynamic_cast<GObject*>(read);
    if (!object) {
        delete read;
        file_->ClearErr();
        error_ = 1;
        return false;
    }
    out = GObjectPtr(object);
    if (remove) (void)file_->deallocate(offset);  // space lost in the file at worst
    if (std::vector<GRecordPtr>* children = record->children()) {
        for (const GRecordPtr& child : *children) {
            GObjectPtr element;
            if (!fetchInto(child, remove, element, depth + 1)) continue;
            if (isStoreHandle(*element))
                object->insertRef(element);
            else
                object->insert(element.get());
        }
    }
    return true;
}

GObjectPtr MPersistentCompositeOnDiskImp::fetch(const GRecordPtr& record) {
    GObjectPtr out;
    // The answer is the object, null when it could not be read; the
    // store's error flag says whether the file failed.
    (void)fetchInto(record, true, out, 0);
    return out;
}

GObjectPtr MPersistentCompositeOnDiskImp::peek(const GRecordPtr& record) {
    GObjectPtr out;
    // The answer is the object, null when it could not be read; the
    // store's error flag says whether the file failed.
    (void)fetchInto(record, false, out, 0);
    return out;
}

namespace {

// The first matching record below `list`: its list and position.
struct Found {
    std::vector<GRecordPtr>* list = nullptr;
    std::size_t index = 0;
    GObject* nested = nullptr;  // a proxy's handle to ask instead
};

bool findRecord(std::vector<GRecordPtr>& list, const MPersistentCompositeOnDiskImp::Match& match, Found& found,
                bool askNested, int depth) {
    if (depth > GRecord::kMaxNesting) return false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        GRecord* r = list[i].get();
        if (!r) continue;
        if (match(*r)) {
            found.list = &list;
            found.index = i;
            return true;
        }
        if (std::vector<GRecordPtr>* children = r->children()) {
            if (findRecord(*children, match, found, askNested, depth + 1)) return true;
        } else if (askNested && r->nested()) {
            found.nested = r->nested();
            found.list = &list;
            found.index = i;
            return true;
        }
    }
    return false;
}

}  // namespace

GObjectPtr MPersistentCompositeOnDiskImp::fetchFirst(const Match& match,
                                                     const std::function<GObjectPtr(GObject&)>& nested) {
    std::vector<GRecordPtr>& top = *root_->children();
    // Proxies are asked in order between the records: walk step by step.
    for (std::size_t i = 0; i < top.size(); ++i) {
        std::vector<GRecordPtr> one{top[i]};
        Found found;
        if (!findRecord(one, match, found, true, 0)) continue;
        if (found.nested) {
            GObjectPtr answer = nested(*found.nested);
            if (answer) return answer;
            continue;
        }
        GRecordPtr record = (*found.list)[found.index];
        GObjectPtr object = fetch(record);
        if (found.list == &one) {
            top.erase(top.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            found.list->erase(found.list->begin() + static_cast<std::ptrdiff_t>(found.index));
        }
        return object;
    }
    return GObjectPtr();
}

GObjectPtr MPersistentCompositeOnDiskImp::peekFirst(const Match& match,
                                                    const std::function<GObjectPtr(GObject&)>& nested) {
    std::vector<GRecordPtr>& top = *root_->children();
    for (std::size_t i = 0; i < top.size(); ++i) {
        std::vector<GRecordPtr> one{top[i]};
        Found found;
        if (!findRecord(one, match, found, true, 0)) continue;
        if (found.nested) {
            GObjectPtr answer = nested(*found.nested);
            if (answer) return answer;
            continue;
        }
        return peek((*found.list)[found.index]);
    }
    return GObjectPtr();
}

int MPersistentCompositeOnDiskImp::replaceFirst(const Match& match, const GObjectPtr& replacement,
                                               const std::function<int(GObject&)>& nested) {
    if (!replacement) return 0;
    std::vector<GRecordPtr>& top = *root_->children();
    for (std::size_t i = 0; i < top.size(); ++i) {
        std::vector<GRecordPtr> one{top[i]};
        Found found;
        if (!findRecord(one, match, found, true, 0)) continue;
        if (found.nested) {
            if (int done = nested(*found.nested)) return done;
            continue;
        }
        std::vector<GRecordPtr>& list = found.list == &one ? top : *found.list;
        const std::size_t at = found.list == &one ? i : found.index;
        // The new object is stored before the old one goes: a replace that
        // fails leaves the old one in place.
        GRecordPtr fresh = store(*replacement, true);
        if (!fresh) return 0;
        discard(list[at]);
        list[at] = fresh;
        return 1;
    }
    return 0;
}

void MPersistentCompositeOnDiskImp::clearAll() {
    // The file is made again, empty.
    static_cast<GRecordComposite*>(root_.get())->clearChildren();
    index_.reset();
    file_.reset();
    // Emptied where it is rather than deleted and made again: a page of a
    // pack keeps its name (a deleted one would come back as a file of its
    // own).
    { RWFile emptied(fileName_.data(), "wb+"); }
    openFile(false);
}

uint32_t MPersistentCompositeOnDiskImp::leafEntries() const { return root_ ? root_->leafCount() : 0; }
uint32_t MPersistentCompositeOnDiskImp::topEntries() const {
    return root_ ? static_cast<uint32_t>(root_->children()->size()) : 0;
}
GRecordPtr MPersistentCompositeOnDiskImp::topRecord(uint32_t index) const {
    std::vector<GRecordPtr>& top = *root_->children();
    return index < top.size() ? top[index] : GRecordPtr();
}
GObjectPtr MPersistentCompositeOnDiskImp::fetchTop(uint32_t index) {
    std::vector<GRecordPtr>& top = *root_->children();
    if (index >= top.size()) return GObjectPtr();
    GRecordPtr record = top[index];
    top.erase(top.begin() + index);
    return fetch(record);
}
int MPersistentCompositeOnDiskImp::replaceTop(uint32_t index, const GObjectPtr& replacement) {
    std::vector<GRecordPtr>& top = *root_->children();
    if (!replacement || index >= top.size()) return 0;
    GRecordPtr fresh = store(*replacement, true);
    if (!fresh) return 0;
    discard(top[index]);
    top[index] = fresh;
    return 1;
}

// =========================================================================================
// The iterator: over the top-level records in order, under the store lock.

class GOnDiskIterator : public GObjectIterator {
public:
    // A store that is closed now is opened for the iteration (at its first
    // step) and closed again when the iterator goes.
    explicit GOnDiskIterator(MPersistentCompositeOnDisk& owner)
        : owner_(owner), closeAfter_(owner.state() != MPersistentCompositeOnDisk::kOpen) {}
    ~GOnDiskIterator() override {
        if (closeAfter_) owner_.close();
    }
    GObject* current() override { return nullptr; }
    void insert(GObject* object) override { insertRef(GObjectPtr(object)); }
    bool advance() override {
        StoreLock lock;
        MPersistentCompositeOnDiskImp* s = owner_.ensureOpen();
        if (!s) return false;
        if (position_ < static_cast<int64_t>(s->topEntries())) ++position_;
        return position_ < static_cast<int64_t>(s->topEntries());
    }
    bool next() override { return advance(); }
    void reset() override { position_ = -1; }
    GObjectPtr currentRef() override {
        StoreLock lock;
        MPersistentCompositeOnDiskImp* s = owner_.ensureOpen();
        if (!s || position_ < 0) return GObjectPtr();
        return s->peek(s->topRecord(static_cast<uint32_t>(position_)));
    }
    GObjectPtr removeCurrent() override {
        StoreLock lock;
        MPersistentCompositeOnDiskImp* s = owner_.ensureOpen();
        if (!s || position_ < 0) return GObjectPtr();
        GObjectPtr object = s->fetchTop(static_cast<uint32_t>(position_));
        // The next record now stands where this one stood.
        --position_;
        return object;
    }
    void insertRef(const GObjectPtr& handle) override {
        StoreLock lock;
        MPersistentCompositeOnDiskImp* s = owner_.ensureOpen();
        // A replacement that cannot be stored marks the store failed, which
        // its owner answers.
        if (s && position_ >= 0) (void)s->replaceTop(static_cast<uint32_t>(position_), handle);
    }

private:
    MPersistentCompositeOnDisk& owner_;
    bool closeAfter_;
    int64_t position_ = -1;
};

// =========================================================================================
// The handle.

QV_DEFINE_PERSISTENT(MPersistentCompositeOnDisk, GObject, classid::MPersistentCompositeOnDisk)
QV_DEFINE_STORED_FIELDS(MPersistentCompositeOnDisk, GObject)

MPersistentCompositeOnDisk::MPersistentCompositeOnDisk(const RWWString& fileName, int32_t removeFile,
                                                       const uint32_t& id)
    : GObject(id), removeFile_(removeFile ? 1 : 0) {
    open(fileName);
}

MPersistentCompositeOnDisk::MPersistentCompositeOnDisk(const MPersistentCompositeOnDisk& other)
    : GObject(other), removeFile_(other.removeFile_), cachedError_(other.cachedError_),
      cachedFailure_(other.cachedFailure_), restored_(other.restored_), written_(other.written_) {
    StoreLock lock;
    fileName_ = other.fileName_;
    useName(fileName_, removeFile_ != 0);
    if (other.state_ == kOpen) {
        // Shares the store: one more registry entry under the name.
        state_ = kOpen;
        store_ = other.store_;
        g_openStores.push_back(OpenStore{fileName_, store_});
    } else if (!fileName_.isNull()) {
        open();
    }
}

MPersistentCompositeOnDisk& MPersistentCompositeOnDisk::operator=(const MPersistentCompositeOnDisk& other) {
    if (this == &other) return *this;
    StoreLock lock;
    if (store_ && store_ == other.store_) return *this;
    close();
    dropName(fileName_);
    GObject::operator=(other);
    removeFile_ = other.removeFile_;
    restored_ = other.restored_;
    written_ = other.written_;
    fileName_ = other.fileName_;
    useName(fileName_, removeFile_ != 0);
    if (other.state_ == kOpen) open();
    return *this;
}

MPersistentCompositeOnDisk::~MPersistentCompositeOnDisk() {
    StoreLock lock;
    close();
    dropName(fileName_);
}

void MPersistentCompositeOnDisk::open(const RWWString& fileName) {
    RWCString narrow;
    wideToNarrow(fileName, narrow);
    open(narrow);
}

void MPersistentCompositeOnDisk::open(const RWCString& fileName) {
    StoreLock lock;
    if (state_ == kOpen) return;
    if (!(fileName == fileName_)) {
        dropName(fileName_);
        fileName_ = fileName;
        written_ = false;
        // Another file is another store: the failure of the last one is not
        // its own.
        cachedError_ = 0;
        cachedFailure_ = framework::StoreFailure::none;
        useName(fileName_, removeFile_ != 0);
    }
    if (fileName_.isNull()) return;
    if (restored_ && !restoredNameAllowed(fileName_)) {
        cachedError_ = 1;
        return;
    }
    state_ = kOpen;
    for (std::size_t i = 0; i < g_openStores.size(); ++i) {
        if (!(g_openStores[i].name == fileName_)) continue;
        store_ = g_openStores[i].store;
        g_openStores.insert(g_openStores.begin() + static_cast<std::ptrdiff_t>(i) + 1, OpenStore{fileName_, store_});
        return;
    }
    store_ = GCountedHandle<MPersistentCompositeOnDiskImp>(new MPersistentCompositeOnDiskImp(fileName_, id(), written_));
    if (!store_) {
        state_ = kClosed;
        cachedError_ = 1;
        return;
    }
    g_openStores.push_back(OpenStore{fileName_, store_});
}

void MPersistentCompositeOnDisk::close() {
    StoreLock lock;
    stopLingering(this);
    if (state_ != kOpen) return;
    state_ = kClosed;
    for (auto it = g_openStores.begin(); it != g_openStores.end(); ++it) {
        if (it->name == fileName_) {
            g_openStores.erase(it);
            break;
        }
    }
    // The last handle of the name writes the store's root into the file
    // here, so that a write that fails is this close's error.
    noteFailure();
    if (store_ && !registered(fileName_)) {
        (void)store_->closeFile();  // its failure is noted just below
        written_ = true;
    }
    noteFailure();
    store_.reset();
}

void MPersistentCompositeOnDisk::noteFailure() {
    if (cachedError_ || !store_ || !store_->error()) return;
    cachedError_ = 1;
    cachedFailure_ = store_->failure();
}

int32_t MPersistentCompositeOnDisk::hasError() const {
    StoreLock lock;
    if (cachedError_ || state_ != kOpen || !store_) return cachedError_;
    return store_->error();
}

framework::StoreFailure MPersistentCompositeOnDisk::failure() const {
    StoreLock lock;
    if (cachedError_) return cachedFailure_ != framework::StoreFailure::none ? cachedFailure_
                                                                             : framework::StoreFailure::damaged;
    if (state_ != kOpen || !store_) return framework::StoreFailure::none;
    return store_->failure();
}

template <class Answer, class Use>
Answer MPersistentCompositeOnDisk::withStore(Answer none, Use use) {
    StoreLock lock;
    const bool wasOpen = state_ == kOpen;
    MPersistentCompositeOnDiskImp* s = ensureOpen();
    Answer answer = s ? use(*s) : none;
    // A store opened for this (or kept open since) stays open for a next
    // look among the few most recent; a long job's pages would otherwise
    // each keep a descriptor to the job's end.
    if (stopLingering(this) || !wasOpen) linger();
    return answer;
}

void MPersistentCompositeOnDisk::linger() {
    if (state_ != kOpen) return;
    g_lingering.insert(g_lingering.begin(), this);
    while (g_lingering.size() > kLingeringStores) {
        MPersistentCompositeOnDisk* oldest = g_lingering.back();
        g_lingering.pop_back();
        oldest->close();
    }
}

MPersistentCompositeOnDiskImp* MPersistentCompositeOnDisk::ensureOpen() {
    if (state_ != kOpen) open();
    return state_ == kOpen ? store_.get() : nullptr;
}

bool MPersistentCompositeOnDisk::equals(const GObject& other) const {
    if (this == &other) return true;
    const auto* o = dynamic_cast<const MPersistentCompositeOnDisk*>(&other);
    return o && other.isA() == isA() && o->fileName_ == fileName_ && o->state_ == state_ && o->store_ == store_ &&
           o->removeFile_ == removeFile_;
}

void MPersistentCompositeOnDisk::insert(GObject* object) {
    if (object && object != this) insertRef(GObjectPtr(object));
}
void MPersistentCompositeOnDisk::prepend(GObject* object) { insert(object); }

void MPersistentCompositeOnDisk::insertRef(const GObjectPtr& handle) {
    if (!handle || handle.get() == this) return;
    withStore(0, [&](MPersistentCompositeOnDiskImp& s) {
        // A store that fails marks the store failed (hasError answers it);
        // past the record limit only a page's end still goes in.
        (void)s.store(*handle, false);
        return 0;
    });
}
void MPersistentCompositeOnDisk::prependRef(const GObjectPtr& handle) { insertRef(handle); }

namespace {
// The same question put to a nested store handle.
template <class F>
std::function<GObjectPtr(GObject&)> askNested(F f) {
    return [f](GObject& nested) { return f(nested); };
}
}  // namespace

GObjectPtr MPersistentCompositeOnDisk::removeRef(const GObject* object) {
    if (!object) return GObjectPtr();
    const uint32_t serial = object->serialNumber();
    return withStore(GObjectPtr(), [&](MPersistentCompositeOnDiskImp& s) {
        return s.fetchFirst([serial](const GRecord& r) { return r.serialNumber() == serial; },
                             askNested([object](GObject& n) { return n.removeRef(object); }));
    });
}
GObjectPtr MPersistentCompositeOnDisk::removeRefById(uint32_t id) {
    return withStore(GObjectPtr(), [&](MPersistentCompositeOnDiskImp& s) {
        return s.fetchFirst([id](const GRecord& r) { return r.objectId() == id; },
                             askNested([id](GObject& n) { return n.removeRefById(id); }));
    });
}
GObjectPtr MPersistentCompositeOnDisk::removeRefByClass(RWCollectableId classId) {
    return withStore(GObjectPtr(), [&](MPersistentCompositeOnDiskImp& s) {
        return s.fetchFirst([classId](const GRecord& r) { return r.classId() == classId; },
                             askNested([classId](GObject& n) { return n.removeRefByClass(classId); }));
    });
}
GObjectPtr MPersistentCompositeOnDisk::findRefEqual(const GObject& object) {
    const uint32_t serial = object.serialNumber();
    return withStore(GObjectPtr(), [&](MPersistentCompositeOnDiskImp& s) {
        return s.peekFirst([serial](const GRecord& r) { return r.serialNumber() == serial; },
                            askNested([&object](GObject& n) { return n.findRefEqual(object); }));
    });
}
GObjectPtr MPersistentCompositeOnDisk::findRefById(uint32_t id) {
    return withStore(GObjectPtr(), [&](MPersistentCompositeOnDiskImp& s) {
        return s.peekFirst([id](const GRecord& r) { return r.objectId() == id; },
                            askNested([id](GObject& n) { return n.findRefById(id); }));
    });
}
GObjectPtr MPersistentCompositeOnDisk::findRefByClass(RWCollectableId classId) {
    return withStore(GObjectPtr(), [&](MPersistentCompositeOnDiskImp& s) {
        return s.peekFirst([classId](const GRecord& r) { return r.classId() == classId; },
                            askNested([classId](GObject& n) { return n.findRefByClass(classId); }));
    });
}
int MPersistentCompositeOnDisk::replaceRefById(uint32_t id, const GObjectPtr& handle) {
    return withStore(0, [&](MPersistentCompositeOnDiskImp& s) {
        return s.replaceFirst([id](const GRecord& r) { return r.objectId() == id; }, handle,
                               [id, &handle](GObject& n) { return n.replaceRefById(id, handle); });
    });
}
int MPersistentCompositeOnDisk::replaceRefByClass(RWCollectableId classId, const GObjectPtr& handle) {
    return withStore(0, [&](MPersistentCompositeOnDiskImp& s) {
        return s.replaceFirst([classId](const GRecord& r) { return r.classId() == classId; }, handle,
                               [classId, &handle](GObject& n) { return n.replaceRefByClass(classId, handle); });
    });
}
int MPersistentCompositeOnDisk::replaceRef(const GObject* object, const GObjectPtr& handle) {
    if (!object) return 0;
    const uint32_t serial = object->serialNumber();
    return withStore(0, [&](MPersistentCompositeOnDiskImp& s) {
        return s.replaceFirst([serial](const GRecord& r) { return r.serialNumber() == serial; }, handle,
                               [object, &handle](GObject& n) {
                                   auto* nested = dynamic_cast<MPersistentCompositeOnDisk*>(n.asComposite());
                                   return nested ? nested->replaceRef(object, handle) : 0;
                               });
    });
}

namespace {

// The top-level records of the closed store in the file, read without
// changing the file; false when the file holds no whole store (`why` says
// why).
bool readClosedRoot(const RWCString& fileName, std::vector<GRecordPtr>& top, framework::StoreFailure& why) {
    why = framework::StoreFailure::damaged;
    RWFileManager file(fileName.data(), "rb", true, &framework::spoolFileSealed);
    if (!file.RWFile::isValid()) why = openFailureOf(file);
    if (!file.isValid()) return false;
    RWBTreeOnDisk index(file);
    int32_t offset = -1;
    if (!index.isValid() || !index.findValue(framework::kRootRecordKey, offset) || file.blockSize(offset) < 0 ||
        !file.SeekTo(offset))
        return false;
    GRecordPtr holder(new GRecordComposite);
    auto* root = static_cast<GRecordComposite*>(holder.get());
    if (!root) return false;
    RWCollectable* read = recursiveRestoreFrom(file, root);
    if (read != root) {
        delete read;
        return false;
    }
    if (file.Error()) return false;
    top = *root->children();
    return true;
}

}  // namespace

bool MPersistentCompositeOnDisk::topRecordKinds(std::vector<std::pair<RWCollectableId, uint32_t>>& kinds) {
    kinds.clear();
    StoreLock lock;
    if (cachedError_) return false;
    if (state_ != kOpen && written_ && !registered(fileName_)) {
        // The store this handle wrote, looked at where it lies: the file is
        // not written again for a look.
        std::vector<GRecordPtr> top;
        framework::StoreFailure why = framework::StoreFailure::none;
        if (!readClosedRoot(fileName_, top, why)) {
            if (!cachedError_) cachedFailure_ = why;
            cachedError_ = 1;
            return false;
        }
        for (const GRecordPtr& record : top)
            if (record) kinds.emplace_back(record->classId(), record->objectId());
        return true;
    }
    const bool wasOpen = state_ == kOpen;
    MPersistentCompositeOnDiskImp* s = ensureOpen();
    bool ok = s && !s->error();
    if (ok) {
        for (uint32_t i = 0; i < s->topEntries(); ++i) {
            const GRecordPtr record = s->topRecord(i);
            if (record) kinds.emplace_back(record->classId(), record->objectId());
        }
    }
    if (!wasOpen) {
        close();
        ok = ok && !cachedError_;
    }
    return ok;
}

void MPersistentCompositeOnDisk::clear() {
    withStore(0, [](MPersistentCompositeOnDiskImp& s) {
        s.clearAll();
        return 0;
    });
}

uint32_t MPersistentCompositeOnDisk::entries() const {
    return const_cast<MPersistentCompositeOnDisk*>(this)->withStore(
        0u, [](MPersistentCompositeOnDiskImp& s) { return s.leafEntries(); });
}
uint32_t MPersistentCompositeOnDisk::totalEntries() const { return entries(); }

GObjectIterator* MPersistentCompositeOnDisk::createIterator() { return new GOnDiskIterator(*this); }

// Stored form: version, state, file name, remove-file flag.
void MPersistentCompositeOnDisk::writeOwnFields(GFieldWriter& out) const {
    out.version(framework::kOnDiskStoreVersion);
    out.i32(state_);
    out.string(fileName_);
    out.i32(removeFile_);
}

void MPersistentCompositeOnDisk::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.version(version) || version != framework::kOnDiskStoreVersion) return;
    int32_t state = kClosed, removeFile = 0;
    RWCString name;
    if (!in.i32(state) || !in.string(name) || !in.i32(removeFile)) return;
    StoreLock lock;
    close();
    // Data from outside never makes a handle own (and so delete) a file, and
    // it opens only a known store or a file of the temporary folder.
    restored_ = true;
    removeFile_ = 0;
    written_ = false;
    if (!(name == fileName_)) {
        dropName(fileName_);
        fileName_ = name;
        useName(fileName_, false);
    }
    if (state == kOpen) open();
}

namespace framework {

bool registerOnDiskStoreClasses() {
    if (!g_storeLock.handle && !runtime::createLock(&g_storeLock)) return false;
    if (runtime::atexit(&stopOnDiskStores) != 0) {
        runtime::deleteLock(&g_storeLock);
        return false;
    }
    return registerRecordClasses() && g_persistentCompositeOnDiskClasses.registerClasses(&unregisterGroup<g_persistentCompositeOnDiskClasses>);
}

uint32_t openStoreEntries(const RWCString& fileName) {
    StoreLock lock;
    uint32_t n = 0;
    for (const OpenStore& entry : g_openStores) n += entry.name == fileName;
    return n;
}

}  // namespace framework
