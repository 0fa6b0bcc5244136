// The on-disk object store: a container whose children live in a file.
//
// MPersistentCompositeOnDisk (781) is the handle; every handle opened on one
// file name shares one store, MPersistentCompositeOnDiskImp (782), through a
// registry of open stores guarded by one global lock. The store keeps each
// object as one object record in a block of a heap file (RWFileManager) and
// finds it through a B-tree index (RWBTreeOnDisk) in the same file, keyed by
// the object's serial number in hexadecimal; the in-memory records
// (framework/record.h) keep the order. While a store is closed its root
// record lives in the file under the key "IndexOfRecords".
//
// Taking an object out (fetch: removeRef..., the iterator's removeCurrent)
// reads it back and frees its block; looking at it (peek: findRef..., the
// iterator's currentRef) leaves it stored. Raw-pointer inserts take the
// object over (it is stored and let go).
//
// Choices that keep data safe:
// - the file is deleted when the last handle of its name closes, if any
//   handle of that name asked for removal (one handle's end never pulls the
//   file from under another);
// - a handle restored from a stream never owns its file and opens only a
//   file of a store already open in this process or in the driver's
//   temporary directory;
// - a second object with the serial number of one already stored (an object
//   and its copy) goes in under its own key (GRecord's copy number), never
//   over the first one's;
// - a store that fails (the file, or memory) sets the error flag, and a
//   replace stores the new object before it drops the old one;
// - a handle that closed its store and opens it again must find it whole:
//   a file that is gone, emptied or lost its root is an error (never a new
//   empty store), and so is a record of the root whose object is not in the
//   file; the close that writes the store reports a failed write;
// - peeks and iteration take the store lock as stores and fetches do;
// - a store is open (its file holds a descriptor) only while it is used:
//   a handle that was closed opens it for an iteration and closes it
//   after, and for a look or a change keeps it open among the few used
//   last (the oldest of them closed), so a long spooled job holds a few
//   page files open, not one a page;
// - a handle whose store failed stays failed, and tells why (the file
//   damaged or gone, memory, or no descriptor left to open it with): a
//   page that cannot be read back fails the job with that reason, never
//   prints without its page;
// - the file ends in a seal (framework/spool_file_seal.h), written by every
//   close that changed the store and checked whenever a file that holds
//   anything is opened, before any of its values is read: a byte changed
//   anywhere (a value that would still read as one) is a damaged file.
//   Deviation: the stored layout is the heap file alone; the seal after it
//   is ours, because these files hold a running job's pages, and a page
//   read back wrong would print wrong with success. The files are the
//   job's own (named after its process, removed at its end, swept by a
//   later job when it was killed), so no file without a seal is ever read.
#pragma once

#include "classlib/cstring.h"
#include "classlib/wstring.h"
#include "framework/object.h"
#include "framework/object_iterator.h"
#include "framework/record.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class RWFileManager;
class RWBTreeOnDisk;
class MPersistentCompositeOnDisk;

namespace framework {
// Why a store failed.
enum class StoreFailure : int32_t {
    none = 0,
    // The file is damaged, gone or could not be read or written.
    damaged = 1,
    // Memory ran out for the store or its file.
    noMemory = 2,
    // No descriptor was left to open the file (the process's limit of
    // open files, or the system's).
    noHandles = 3,
};
}  // namespace framework

class MPersistentCompositeOnDiskImp : public GObject {
    QV_PERSISTENT(MPersistentCompositeOnDiskImp)
    QV_STORED_FIELDS()
public:
    MPersistentCompositeOnDiskImp();
    // Opens (or creates) the file and reads its root. `mustExist`: the file
    // holds a store written before (by a handle that closed it); a file that
    // is gone, empty or without its root is an error, never a new store.
    MPersistentCompositeOnDiskImp(const RWCString& fileName, uint32_t id, bool mustExist = false);
    MPersistentCompositeOnDiskImp(const MPersistentCompositeOnDiskImp& other);
    MPersistentCompositeOnDiskImp& operator=(const MPersistentCompositeOnDiskImp&) = delete;
    // Writes the root back under "IndexOfRecords" and closes the file.
    ~MPersistentCompositeOnDiskImp() override;

    const RWCString& fileName() const { return fileName_; }
    int32_t error() const;
    // Why the store failed (none while error() is 0).
    framework::StoreFailure failure() const;

    // The store operations; the store lock is held by the caller.
    [[nodiscard]] GRecordPtr store(GObject& object, bool replacing);
    GObjectPtr fetch(const GRecordPtr& record);
    GObjectPtr peek(const GRecordPtr& record);

    // Finds the first record (depth first, insertion order) that matches;
    // proxies whose own record does not match are asked through `nested`.
    using Match = std::function<bool(const GRecord&)>;
    GObjectPtr fetchFirst(const Match& match, const std::function<GObjectPtr(GObject&)>& nested);
    GObjectPtr peekFirst(const Match& match, const std::function<GObjectPtr(GObject&)>& nested);
    [[nodiscard]] int replaceFirst(const Match& match, const GObjectPtr& replacement,
                     const std::function<int(GObject&)>& nested);
    void clearAll();

    uint32_t leafEntries() const;
    uint32_t topEntries() const;
    GRecordPtr topRecord(uint32_t index) const;
    GObjectPtr fetchTop(uint32_t index);
    [[nodiscard]] int replaceTop(uint32_t index, const GObjectPtr& replacement);

    // Bytes the store's file uses (for tests): its end offset.
    int32_t fileEnd() const;
    // Writes the root back under "IndexOfRecords", flushes and closes the
    // file; false when any of it failed (the error flag is then set).
    [[nodiscard]] bool closeFile();

private:
    void openFile(bool mustExist);
    [[nodiscard]] bool fetchInto(const GRecordPtr& record, bool remove, GObjectPtr& out, int depth);
    [[nodiscard]] bool writeBlock(const GObject& object, int32_t& offset);
    // Takes a record's blocks and keys (its children's too) out of the file
    // without reading them.
    void discard(const GRecordPtr& record);
    void discardAt(const GRecordPtr& record, int depth);

    std::unique_ptr<RWFileManager> file_;
    std::unique_ptr<RWBTreeOnDisk> index_;
    GRecordPtr root_;
    RWCString fileName_;
    int32_t error_ = 0;
    // Set with error_ when the file could not be opened for want of memory
    // or descriptors (else a failure is the file's).
    framework::StoreFailure openFailure_ = framework::StoreFailure::none;
    // The block the root was read from (-1: none), and whether the records
    // changed since: a store only read (a page played) is closed without a
    // write.
    int32_t rootOffset_ = -1;
    bool modified_ = false;
};

class MPersistentCompositeOnDisk : public GObject {
    QV_PERSISTENT(MPersistentCompositeOnDisk)
    QV_STORED_FIELDS()
public:
    // The handle's lists are stored in its file: the forwarding composites
    // pass the counted-handle families on to it.
    static constexpr bool kServesCountedChildren = true;
    static constexpr int32_t kOpen = 1;
    static constexpr int32_t kClosed = 2;

    MPersistentCompositeOnDisk() = default;
    explicit MPersistentCompositeOnDisk(int32_t removeFile) : removeFile_(removeFile ? 1 : 0) {}
    MPersistentCompositeOnDisk(const RWWString& fileName, int32_t removeFile, const uint32_t& id);
    MPersistentCompositeOnDisk(const MPersistentCompositeOnDisk& other);
    MPersistentCompositeOnDisk& operator=(const MPersistentCompositeOnDisk& other);
    ~MPersistentCompositeOnDisk() override;

    void open(const RWCString& fileName);
    void open(const RWWString& fileName);
    void open() { open(fileName_); }
    void close();
    const RWCString& fileName() const { return fileName_; }
    int32_t state() const { return state_; }
    int32_t removeFile() const { return removeFile_; }
    void setRemoveFile(int32_t removeFile) { removeFile_ = removeFile ? 1 : 0; }
    // 1 once the store failed (it stays so for the handle's life), else 0.
    int32_t hasError() const;
    // Why it failed (none while hasError() is 0).
    framework::StoreFailure failure() const;

    bool equals(const GObject& other) const override;
    GObject* asComposite() override { return this; }

    // Raw objects are taken over: stored, then let go.
    void insert(GObject* object) override;
    void prepend(GObject* object) override;
    void insertRef(const GObjectPtr& handle) override;
    void prependRef(const GObjectPtr& handle) override;
    GObjectPtr removeRef(const GObject* object) override;
    GObjectPtr removeRefById(uint32_t id) override;
    GObjectPtr removeRefByClass(RWCollectableId classId) override;
    GObjectPtr findRefEqual(const GObject& object) override;
    GObjectPtr findRefById(uint32_t id) override;
    GObjectPtr findRefByClass(RWCollectableId classId) override;
    [[nodiscard]] int replaceRefById(uint32_t id, const GObjectPtr& handle) override;
    [[nodiscard]] int replaceRefByClass(RWCollectableId classId, const GObjectPtr& handle) override;
    [[nodiscard]] virtual int replaceRef(const GObject* object, const GObjectPtr& handle);
    void clear() override;
    uint32_t entries() const override;
    uint32_t totalEntries() const override;
    GObjectIterator* createIterator() override;

    // The shared store (null while closed).
    MPersistentCompositeOnDiskImp* store() const { return store_.get(); }
    // The class and id of each top-level record, in order, reading no
    // object (the store is opened for it when closed, and closed again);
    // false when the store cannot be opened or has failed.
    [[nodiscard]] bool topRecordKinds(std::vector<std::pair<RWCollectableId, uint32_t>>& kinds);

private:
    friend class GOnDiskIterator;
    // Opens when closed; answers the store or null.
    MPersistentCompositeOnDiskImp* ensureOpen();
    // Under the store lock, `use(store)` on the opened store; `none` when it
    // cannot be opened. A store that was closed is kept open after among
    // the few used last (the oldest of them is closed).
    template <class Answer, class Use>
    Answer withStore(Answer none, Use use);
    // Puts the open handle first among those kept open (the lock is held).
    void linger();
    // Keeps the store's failure with the handle (the lock is held).
    void noteFailure();
    void releaseStore();

    RWCString fileName_;
    int32_t state_ = kClosed;
    GCountedHandle<MPersistentCompositeOnDiskImp> store_;
    int32_t removeFile_ = 0;
    int32_t cachedError_ = 0;
    framework::StoreFailure cachedFailure_ = framework::StoreFailure::none;
    // Set on a handle read from a stream: it may open only known files.
    bool restored_ = false;
    // Set once this handle's close wrote its store into the file: opening
    // again must find that store there.
    bool written_ = false;
};

namespace framework {
inline constexpr uint32_t kOnDiskStoreVersion = 1;
// Records more than this many at top level accept page ends only.
inline constexpr uint32_t kMaxStoredRecords = 0x3FFFFFEF;
inline constexpr const char* kRootRecordKey = "IndexOfRecords";
// Registers 781, 782 and the record classes and makes the store lock.
bool registerOnDiskStoreClasses();
// The open-store registry's entries for the name (tests).
uint32_t openStoreEntries(const RWCString& fileName);
}  // namespace framework
