// GDownloadHandle: a counted handle on one font download (GDownloadRecord)
// that a page-language generator keeps in its download list and attaches to
// the font's shared implementation, so that every handle on the same
// realised font finds the download. The implementation deletes the handle
// it holds when it goes; the last handle on a record deletes the record.
//
// Every operation but clone forwards to the record and answers the failure
// value (0, an empty name) when the handle has none. The generators derive
// their own handles and add their operations after these.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "fonts/download_record.h"
#include "framework/object_memory.h"

class GDownloadHandle : public GHeapObject {
public:
    // No record.
    GDownloadHandle() = default;
    // One more handle on the record (null allowed).
    explicit GDownloadHandle(GDownloadRecord* record);
    GDownloadHandle(const GDownloadHandle&) = delete;
    GDownloadHandle& operator=(const GDownloadHandle&) = delete;
    // One handle less on the record; the last one deletes it.
    virtual ~GDownloadHandle();

    // --- Operations, in slot order.
    virtual int32_t kind() const;
    virtual uint32_t size() const;
    virtual int32_t tag() const;
    virtual int16_t id() const;
    virtual int16_t counter() const;
    virtual uint32_t stamp() const;
    virtual int32_t wordB() const;
    virtual int hasChar(uint32_t code) const;
    virtual int forEachChar(GDownloadRecord::CharVisitor visitor, void* userData) const;
    virtual int32_t state() const;
    virtual void markRemoved();
    // A new handle on the same record. The generators answer a handle of
    // their own class; the base answers a plain handle (null when memory ran
    // out).
    virtual GDownloadHandle* clone() const;
    virtual void setKind(int32_t kind);
    virtual void addBytes(uint32_t bytes);
    virtual void setTag(int32_t tag);
    virtual void release();
    virtual void setId(int16_t id);
    virtual void addCounter(int16_t n);
    virtual void setStamp(uint32_t stamp);
    virtual void setWordB(int32_t word);
    virtual bool markChar(uint32_t code);
    virtual void unmarkChar(uint32_t code);

    // --- Non-virtual members.
    // The record's name (an empty one without a record).
    const RWCString& name() const;
    void setName(const RWCString& name);
    GDownloadRecord* record() const { return record_; }

private:
    GDownloadRecord* record_ = nullptr;
};
