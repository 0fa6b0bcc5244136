// Carrier-neutral field access for persistent classes.
//
// A persistent class writes its own fields once, in writeOwnFields, and reads
// them once, in readOwnFields (declared by QV_STORED_FIELDS, see
// persistent_class.h). The generated saveGuts and restoreGuts first store or
// restore the base's part, then wrap the file or virtual stream in one of
// the classes below and call the class's function; the generated
// binaryStoreSize runs writeOwnFields through a counting writer, so the
// stored size can never disagree with what is written.
//
//     void GFoo::writeOwnFields(GFieldWriter& out) const {
//         out.version(kFooVersion);
//         out.i32(value_);
//     }
//     void GFoo::readOwnFields(GFieldReader& in) {
//         if (!in.expectVersion(kFooVersion)) return;
//         int32_t value = 0;
//         if (in.i32(value)) value_ = value;
//     }
//
// Widths are those of the stored formats (see stored_values.h): 16-bit
// values are shorts, 32-bit values ints, version words 4 bytes on a file.
// Readers answer whether the value arrived; a value that did not arrive is
// 0 (empty for strings) and leaves the carrier failed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/collectable.h"
#include "classlib/cstring.h"
#include "classlib/persist.h"
#include "classlib/wstring.h"

class RWFile;
class RWvistream;
class RWvostream;

class GFieldWriter {
public:
    explicit GFieldWriter(RWFile& file) : file_(&file) {}
    explicit GFieldWriter(RWvostream& stream) : stream_(&stream) {}
    // A writer that writes nothing and counts the bytes the file carrier
    // would receive.
    static GFieldWriter counter() { return GFieldWriter(); }

    void version(uint32_t v);
    void u32(uint32_t v);
    void i32(int32_t v);
    void u16(uint16_t v);
    void i16(int16_t v);
    void u8(uint8_t v);
    void ch(char c);
    void boolean(bool b) { u8(b ? 1 : 0); }
    void f32(float v);
    void string(const RWCString& text);
    void wstring(const RWWString& text);
    // Raw bytes without a length (the reader knows the count).
    void bytes(const void* data, std::size_t count);
    // Raw bytes written one character each: a virtual stream gets each as a
    // char of its own (the portable text form escapes it as a character).
    void chars(const void* data, std::size_t count);
    void u16s(const uint16_t* data, std::size_t count);
    void i32s(const int32_t* data, std::size_t count);
    // A nested object record (null allowed), as recursiveSaveOn writes it.
    void object(const RWCollectable* object);
    // The same, for a record that only ever stands inside an enclosing
    // record: a nil record is counted as the 6 bytes it takes there.
    void nestedObject(const RWCollectable* object);

    // An object embedded by value: its stored form without an object record
    // of its own (its saveGuts; its binaryStoreSize while counting).
    void embedded(const RWCollectable& object);

    // Bytes written (or counted) so far.
    uint64_t written() const { return written_; }
    bool counting() const { return !file_ && !stream_; }
    // The carrier, for the few fields no call above covers; null while
    // counting (add to the count with skip).
    RWFile* file() const { return file_; }
    RWvostream* stream() const { return stream_; }
    void skip(uint64_t fileBytes) { written_ += fileBytes; }
    // Marks the carrier failed: an object that could not be written whole
    // (memory ran out for what it writes) must not pass for a good record.
    void fail();

private:
    GFieldWriter() = default;

    RWFile* file_ = nullptr;
    RWvostream* stream_ = nullptr;
    uint64_t written_ = 0;
};

class GFieldReader {
public:
    explicit GFieldReader(RWFile& file) : file_(&file) {}
    explicit GFieldReader(RWvistream& stream) : stream_(&stream) {}

    bool version(uint32_t& v);
    // Reads the version word; true only when it arrived and is `expected`.
    bool expectVersion(uint32_t expected);
    // A version word that is read and not checked (a trailing word kept for
    // the layout's sake); answers whether it arrived.
    bool ignoredVersion();
    bool u32(uint32_t& v);
    bool i32(int32_t& v);
    bool u16(uint16_t& v);
    bool i16(int16_t& v);
    bool u8(uint8_t& v);
    bool ch(char& c);
    bool boolean(bool& b);
    bool f32(float& v);
    bool string(RWCString& text);
    bool wstring(RWWString& text);
    // Reads exactly `count` raw bytes (or values); false, with the carrier
    // failed, when they are not all there. Callers bound `count` with
    // canHold first.
    bool bytes(void* data, std::size_t count);
    // Bytes stored with chars, read one character each.
    bool chars(void* data, std::size_t count);
    // Passes over `count` characters; false when they are not all there.
    bool skipChars(uint64_t count);
    bool u16s(uint16_t* data, std::size_t count);
    bool i32s(int32_t* data, std::size_t count);
    // A nested object record: a new object owned by the caller, a shared
    // one restored earlier in the same top-level restore, or null.
    RWCollectable* object(RWCollectable* given = nullptr, const RWClassCheck& check = RWClassCheck());
    template <class T>
    T* objectAs() {
        RWCollectable* o = object(nullptr, [](const RWCollectable& c) { return dynamic_cast<const T*>(&c) != nullptr; });
        return dynamic_cast<T*>(o);
    }

    // An object embedded by value (its restoreGuts); answers whether the
    // carrier is still good after it.
    bool embedded(RWCollectable& object);

    bool good() const;
    // Marks the carrier failed, as a read of damaged data does: the record
    // being read is then refused as a whole.
    void markFailed();
    // Whether `count` stored items (each at least one byte on every carrier)
    // can still be in the carrier. A stored count beyond it is damage, never
    // a reason to allocate or to loop.
    bool canHold(uint64_t count);

    RWFile* file() const { return file_; }
    RWvistream* stream() const { return stream_; }

private:
    RWFile* file_ = nullptr;
    RWvistream* stream_ = nullptr;
};
