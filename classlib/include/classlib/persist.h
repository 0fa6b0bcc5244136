// Object records: writing and reading pointers to collectables on the file
// carrier (RWFile) and on the virtual streams, with shared references
// written once and back references after that.
//
// File carrier record:  [u32 magic 0x8888, top-level saves only]
//                       u16 tag: class id  -> the object's saveGuts data
//                                0xFFFF    -> i32 back reference (0 = null)
//                                0x888F    -> class name (u32 length, bytes), data
//                                0x888E    -> i32 name index, data
// Virtual stream record: '@' int back reference, or
//                        ':' u16 tag [name | name index] '{' data '}'
//
// Numbering: a top-level save (the first save on a thread while no save is
// running) owns a table whose entry 0 is null; each object written in full
// takes the next number when its record starts, and a class name written by
// name takes the number after its object's. Restores keep the mirror table.
// Classes with ids 0x9000..0xF000 are written by name.
//
// Damaged input never hands on a bad object: a record whose data run out or
// fail yields null (the object made for it is deleted); a back reference to
// an object whose own restore has not finished, to a class-name entry or
// past the table is reported and yields null; a typed read whose record
// holds another class yields null (a fresh object is deleted and later back
// references to it yield null too). Failure is reported through the
// library's error handler, which only prints.
#pragma once

#include <cstdint>
#include <functional>

#include "classlib/collectable.h"

class RWvostream;
class RWvistream;
class RWFile;

// Record constants.
inline constexpr uint32_t kRWFileMagic = 0x8888;
inline constexpr uint16_t kRWBackReferenceTag = 0xFFFF;
inline constexpr uint16_t kRWClassNameTag = 0x888F;
inline constexpr uint16_t kRWNameIndexTag = 0x888E;
inline constexpr char kRWNewObjectMarker = ':';
inline constexpr char kRWBackReferenceMarker = '@';
inline constexpr char kRWOpenMarker = '{';
inline constexpr char kRWCloseMarker = '}';

// Writes the record of `object` (null allowed).
void recursiveSaveOn(RWFile& file, const RWCollectable* object);
void recursiveSaveOn(RWvostream& stream, const RWCollectable* object);

// What a reader accepts; an empty check accepts every class.
using RWClassCheck = std::function<bool(const RWCollectable&)>;

// Reads one record. Without `given`: a new object made by the class
// factory (owned by the caller), an object restored earlier in the same
// top-level restore (shared), or null. With `given`: the record's data are
// restored into `given` (its class id must match the record's) and `given`
// is answered; a back reference must name `given` itself.
RWCollectable* recursiveRestoreFrom(RWFile& file, RWCollectable* given = nullptr,
                                    const RWClassCheck& check = RWClassCheck());
RWCollectable* recursiveRestoreFrom(RWvistream& stream, RWCollectable* given = nullptr,
                                    const RWClassCheck& check = RWClassCheck());

// Typed reads: null unless the record holds a T (or a class derived from it).
template <class T, class Carrier>
T* restoreObjectAs(Carrier& carrier) {
    RWCollectable* object = recursiveRestoreFrom(
        carrier, nullptr, [](const RWCollectable& c) { return dynamic_cast<const T*>(&c) != nullptr; });
    return dynamic_cast<T*>(object);
}

// While one lives on a thread, a back reference to an object whose restore
// is still running yields null without a report: the reader expects such a
// cycle (a child naming the container that is restoring it) and links the
// two itself once the container is whole. Other bad references still
// report.
class RWCycleReferenceScope {
public:
    RWCycleReferenceScope();
    ~RWCycleReferenceScope();
    RWCycleReferenceScope(const RWCycleReferenceScope&) = delete;
    RWCycleReferenceScope& operator=(const RWCycleReferenceScope&) = delete;
};

// Extraction operators a registered class can offer through this helper:
//   RWvistream& operator>>(RWvistream& s, GFoo*& p) { p = restoreObjectAs<GFoo>(s); return s; }

// Bytes recursiveSaveOn(RWFile&, object) writes: 4 more at the start of a
// top-level save (the magic); 6 for null or a back reference; otherwise 2
// plus the object's binaryStoreSize (plus the class name or name index for
// a class written by name). Composites call it for their children from
// their own binaryStoreSize so that shared children count once.
uint32_t recursiveStoreSize(const RWCollectable* object);

// Version words: every level of a class hierarchy that has data of its own
// writes its version first (u32 on a file, unsigned long on a virtual
// stream) and, on reading, returns without reading its fields when the
// version is not one it knows (the object keeps its constructor's values).
void rwSaveVersion(RWFile& file, uint32_t version);
void rwSaveVersion(RWvostream& stream, uint32_t version);
// Reads a version word; false (version 0) when it did not arrive.
bool rwRestoreVersion(RWFile& file, uint32_t& version);
bool rwRestoreVersion(RWvistream& stream, uint32_t& version);

// ---------------------------------------------------------------------------
// The library's error handler: reports go to the engine's debug output and
// the caller carries on.
enum class RWErrorKind {
    badMagicNumber,    // a file record set that does not start with 0x8888
    badReference,      // back reference past the table or to an unfinished object
    noCreateFunction,  // no class registered for a stored class id or name
    wrongClass,        // a record of a class the reader did not ask for
    formatError,       // other damaged data (markers, lengths)
    indexError,        // an index past the end of a collection
};

void rwReportError(RWErrorKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Tests watch the reports through an observer (null: none). Answers the
// previous observer.
using RWErrorObserver = void (*)(RWErrorKind kind, const char* text);
RWErrorObserver rwSetErrorObserver(RWErrorObserver observer);
