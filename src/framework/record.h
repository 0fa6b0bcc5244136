// The in-memory records of the on-disk object store: which objects a store
// holds, in insertion order, and how composites were split.
//
// GRecord (783): class id, serial number and id of one stored object; its
// key in the store's index is the serial number in lowercase hexadecimal.
// Objects of one serial number (an object and its copy) may share a store:
// the second and later get a copy number, and their key is the serial
// number and the copy number in hexadecimal joined by '-'.
// GRecordProxy (784): a nested on-disk store handle inserted into the store;
// the handle's own objects stay in its own file.
// GRecordComposite (785): a composite stored as an empty object of its
// class plus one record per child, in order.
//
// Stored forms (file carrier, each level starting with version 1):
// GRecord: version, class id (u16), serial (u32), id (u32): 14 bytes;
// a record with a copy number is written as version 2 with the copy number
// (u32) after these: 18 bytes;
// GRecordProxy: the GRecord part, version, the nested handle as an object;
// GRecordComposite: the GRecord part, version, the number of child records
// (u32), then each child record as an object.
#pragma once

#include "classlib/collectable.h"
#include "framework/object_memory.h"
#include "framework/object_ptr.h"

#include <cstdint>
#include <vector>

class GObject;
class GRecord;

// A counted handle to a record.
class GRecordPtr {
public:
    GRecordPtr() = default;
    explicit GRecordPtr(GRecord* record);
    GRecordPtr(const GRecordPtr& other);
    GRecordPtr& operator=(const GRecordPtr& other);
    ~GRecordPtr();
    GRecord* get() const { return record_; }
    GRecord* operator->() const { return record_; }
    explicit operator bool() const { return record_ != nullptr; }

private:
    GRecord* record_ = nullptr;
};

class GRecord : public RWCollectable, public GHeapObject {
public:
    GRecord() = default;
    explicit GRecord(const GObject& object);
    ~GRecord() override;

    RWCollectable* newSpecies() const override;
    RWCollectable* copy() const override;
    RWCollectableId isA() const override;
    uint32_t binaryStoreSize() const override;
    void saveGuts(RWFile& file) const override;
    void restoreGuts(RWFile& file) override;
    // The store keeps records in files only; the streams carry nothing.
    void saveGuts(RWvostream&) const override {}
    void restoreGuts(RWvistream&) override {}

    uint16_t classId() const { return classId_; }
    uint32_t serialNumber() const { return serial_; }
    uint32_t objectId() const { return id_; }
    // The key in the index: the serial number in lowercase hexadecimal
    // (with "-" and the copy number when it has one).
    void key(char (&text)[16]) const;
    static void keyOf(uint32_t serial, char (&text)[16], uint32_t copy = 0);
    uint32_t copyNumber() const { return copy_; }
    void setCopyNumber(uint32_t copy) { copy_ = copy; }
    // The largest copy number: its key still fits the index.
    static constexpr uint32_t kMaxCopyNumber = 0xFFFFF;

    // The child records: null for a plain record and a proxy.
    virtual std::vector<GRecordPtr>* children() { return nullptr; }
    virtual void addChild(const GRecordPtr&) {}
    // The nested store handle of a proxy, else null.
    virtual GObject* nested() const { return nullptr; }
    // Stored leaf records: a split composite counts its children.
    virtual uint32_t leafCount() const { return 1; }

    void addReference() { referenceCount_ = referenceCount_ < 0 ? 1 : referenceCount_ + 1; }
    int32_t removeReference() { return referenceCount_ <= 1 ? (referenceCount_ = 0) : --referenceCount_; }
    static RWCollectable* createInstance();

    // Deeper nesting of restored record composites is refused (damage).
    static constexpr int kMaxNesting = 64;

protected:
    bool readRecordPart(RWFile& file);
    int32_t referenceCount_ = -1;
    uint16_t classId_ = 0;
    uint32_t serial_ = 0;
    uint32_t id_ = 0;
    uint32_t copy_ = 0;
};

class GRecordProxy : public GRecord {
public:
    GRecordProxy() = default;
    // Holds a copy of the handle.
    explicit GRecordProxy(const GObject& handle);
    ~GRecordProxy() override;
    RWCollectable* newSpecies() const override;
    RWCollectable* copy() const override;
    RWCollectableId isA() const override;
    uint32_t binaryStoreSize() const override;
    void saveGuts(RWFile& file) const override;
    void restoreGuts(RWFile& file) override;
    GObject* nested() const override { return handle_.get(); }
    static RWCollectable* createInstance();

private:
    GObjectPtr handle_;
};

class GRecordComposite : public GRecord {
public:
    GRecordComposite() = default;
    explicit GRecordComposite(const GObject& object) : GRecord(object) {}
    ~GRecordComposite() override;
    RWCollectable* newSpecies() const override;
    RWCollectable* copy() const override;
    RWCollectableId isA() const override;
    uint32_t binaryStoreSize() const override;
    void saveGuts(RWFile& file) const override;
    void restoreGuts(RWFile& file) override;
    std::vector<GRecordPtr>* children() override { return &children_; }
    void addChild(const GRecordPtr& record) override { children_.push_back(record); }
    uint32_t leafCount() const override;
    void clearChildren() { children_.clear(); }
    static RWCollectable* createInstance();

private:
    std::vector<GRecordPtr> children_;
};

namespace framework {
inline constexpr uint32_t kRecordVersion = 1;
// The record part's version when it carries a copy number.
inline constexpr uint32_t kRecordCopyVersion = 2;
bool registerRecordClasses();
}  // namespace framework
