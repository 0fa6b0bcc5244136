/*
 * Saves graphs of objects to files and streams, restores them, and computes their stored size. An
 * object met for the first time is written in full, a repeated one as an index into a table that
 * writer and reader number in the same order, so shared pointers come back shared. An object's
 * saveGuts, restoreGuts or binaryStoreSize may call back into the recursive functions here;
 * thread-local tables carry the numbering through such nested calls until the outermost one
 * returns. writeRecord and readRecord hold the record logic, and small carrier structs adapt it to
 * a file or a stream.
 */
#include "classlib/persist.h"

#include "classlib/cstring.h"
#include "classlib/factory.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"

#include "engine/ddi.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Size of a back reference or null record on the file carrier: tag + index.
constexpr uint32_t kBackReferenceSize = 6;
constexpr uint32_t kTagSize = 2;
constexpr uint32_t kMagicSize = 4;
constexpr uint32_t kIndexSize = 4;
constexpr uint32_t kLengthSize = 4;
// Bytes of one formatted error report.
constexpr std::size_t kReportSize = 256;

// Classes in this inclusive range are stored by name when the factory knows one; other ids go
// straight into the tag.
bool isNamedClass(RWCollectableId id) { return id >= kRWFirstNamedClassId && id <= kRWLastNamedClassId; }

// ---------------------------------------------------------------------------
// Per-thread tables. The first save (or restore, or size) on a thread while
// none runs creates its table and owns it; nested ones share it.

// A table's maps keep their buckets when cleared, and clearing touches every
// bucket: a table that grew for a large save or size (a list of 64,000
// fonts) is let go rather than cleared, or each small one after it would
// cost as much as the large one did.
constexpr std::size_t kKeptBuckets = 1024;

template <class Map>
void resetMap(Map& map) {
    if (map.bucket_count() > kKeptBuckets) map = Map();
    else map.clear();
}

// Objects and class names draw from the same counter. If the first object has a named class, it
// gets 1 and its name 2, so the next new object gets 3. RestoreTable must be filled in that same
// order, or later indexes would point at the wrong entries.
struct SaveTable {
    std::unordered_map<const RWCollectable*, int32_t> objects;
    std::unordered_map<std::string, int32_t> names;
    int32_t next = 1;  // entry 0 is the null pointer
    void reset() {
        resetMap(objects);
        resetMap(names);
        next = 1;
    }
};

// What one index of the restore table stands for. Rejected entries keep their place so that the
// indexes after them still match the writer's.
struct RestoreEntry {
    enum Kind { object, className, rejected };
    RWCollectable* pointer;
    RWCollectableId classId;
    Kind kind;
    bool finished;  // restoreGuts has returned
    bool embedded;  // read into an object its owner holds by value
};

struct RestoreTable {
    std::vector<RestoreEntry> entries{{nullptr, 0, RestoreEntry::object, true, false}};
    void reset() { entries.resize(1); }
};

// A table in use (null while none runs) and the one the last top-level
// call left, kept for the next: a page store makes a save or restore for
// each of its records, and a table made afresh each time costs more than
// the record.
template <class Table>
struct TableSlot {
    Table* active = nullptr;
    std::unique_ptr<Table> spare;
};

thread_local TableSlot<SaveTable> tSaveTable;
// Sizing has its own table: a size asked for in the middle of a save must not mark objects as
// already written.
thread_local TableSlot<SaveTable> tSizeTable;
thread_local TableSlot<RestoreTable> tRestoreTable;
thread_local int tCycleScopes = 0;

template <class Table>
class TableScope {
public:
    explicit TableScope(TableSlot<Table>& slot) : slot_(slot) {
        if (!slot_.active) {
            if (slot_.spare) {
                owned_ = std::move(slot_.spare);
                // Reset before use, as the spare still holds addresses from the last call, and a
                // new object at a reused address would pass for one already saved.
                owned_->reset();
            } else {
                owned_ = std::make_unique<Table>();
            }
            slot_.active = owned_.get();
        }
    }
    ~TableScope() {
        // A nested scope owns nothing and must leave the active table to the outer one.
        if (!owned_) return;
        slot_.active = nullptr;
        slot_.spare = std::move(owned_);
    }
    TableScope(const TableScope&) = delete;
    TableScope& operator=(const TableScope&) = delete;
    bool isOwner() const { return owned_ != nullptr; }
    Table& table() { return *slot_.active; }

private:
    TableSlot<Table>& slot_;
    std::unique_ptr<Table> owned_;
};

// ---------------------------------------------------------------------------
// The two carriers behind one set of record algorithms.

struct FileCarrier {
    RWFile& f;
    bool ok() const { return !f.Error(); }
    void fail() { f.SetError(); }
    bool isFile() const { return true; }
    bool getU32(uint32_t& v) { unsigned u = 0; bool r = f.Read(u); v = u; return r; }
    bool getTag(uint16_t& v) { unsigned short u = 0; bool r = f.Read(u); v = u; return r; }
    bool getIndex(int32_t& v) { int i = 0; bool r = f.Read(i); v = i; return r; }
    bool getName(RWCString& s) { return s.restoreFrom(f); }
    bool getMarker(char&) { return true; }
    void restoreGuts(RWCollectable& o) { o.restoreGuts(f); }
};

struct StreamOut {
    RWvostream& s;
    void putTag(uint16_t tag) { s << static_cast<unsigned short>(tag); }
    void putIndex(int32_t v) { s << static_cast<int>(v); }
    void putName(const std::string& name) { RWCString(name).saveOn(s); }
    void putMarker(char c) { s << c; }
    void saveGuts(const RWCollectable& o) { o.saveGuts(s); }
};

struct StreamIn {
    RWvistream& s;
    bool ok() const { return s.good(); }
    void fail() { s.setFail(); }
    bool isFile() const { return false; }
    bool getTag(uint16_t& v) { unsigned short u = 0; s >> u; v = u; return s.good(); }
    bool getIndex(int32_t& v) { int i = 0; s >> i; v = i; return s.good(); }
    bool getName(RWCString& n) { n.restoreFrom(s); return s.good(); }
    bool getMarker(char& c) { s >> c; return s.good(); }
    void restoreGuts(RWCollectable& o) { o.restoreGuts(s); }
};

// ---------------------------------------------------------------------------
// Writing.

template <class Out>
void writeRecord(Out& out, const RWCollectable* object, bool isFile) {
    // Needs a live TableScope on tSaveTable, which both recursiveSaveOn overloads set up.
    SaveTable& t = *tSaveTable.active;
    if (object) {
        auto it = t.objects.find(object);
        if (it == t.objects.end()) {
            // Entered before saveGuts runs, so a pointer back to this object from within its own
            // data becomes a back reference instead of endless recursion.
            t.objects.emplace(object, t.next++);
            RWCollectableId id = object->isA();
            // An id in the named range without a registered name leaves this empty, and the number
            // itself is then written as the tag.
            std::string name = isNamedClass(id) ? RWClassFactory::className(id) : std::string();
            // On a stream a marker tells the two record kinds apart before the tag; on a file the
            // tag does it, with kRWBackReferenceTag in place of a class.
            if (!isFile) out.putMarker(kRWNewObjectMarker);
            if (name.empty()) {
                out.putTag(id);
            } else if (auto n = t.names.find(name); n == t.names.end()) {
                t.names.emplace(name, t.next++);
                out.putTag(kRWClassNameTag);
                out.putName(name);
            } else {
                out.putTag(kRWNameIndexTag);
                out.putIndex(n->second);
            }
            out.putMarker(kRWOpenMarker);
            out.saveGuts(*object);
            out.putMarker(kRWCloseMarker);
            return;
        }
        if (!isFile) out.putMarker(kRWBackReferenceMarker);
        else out.putTag(kRWBackReferenceTag);
        out.putIndex(it->second);
        return;
    }
    if (!isFile) out.putMarker(kRWBackReferenceMarker);
    else out.putTag(kRWBackReferenceTag);
    out.putIndex(0);
}

struct FileOut {
    RWFile& f;
    // A failed write stays in the file's error flag, read after the record.
    void putTag(uint16_t tag) { (void)f.Write(static_cast<unsigned short>(tag)); }
    void putIndex(int32_t v) { (void)f.Write(static_cast<int>(v)); }
    void putName(const std::string& name) { RWCString(name).saveOn(f); }
    void putMarker(char) {}
    void saveGuts(const RWCollectable& o) { o.saveGuts(f); }
};

// ---------------------------------------------------------------------------
// Reading.

// Marks every entry from `first` on as unusable (their objects are gone or
// belong to a rejected record).
void rejectFrom(RestoreTable& t, std::size_t first) {
    // With first = 4 and nested objects at 5 and 6, all three become unusable, yet the table keeps
    // its length and later records their numbers.
    for (std::size_t i = first; i < t.entries.size(); ++i) {
        t.entries[i].kind = RestoreEntry::rejected;
        t.entries[i].pointer = nullptr;
    }
}

template <class In>
RWCollectable* readBackReference(In& in, RestoreTable& t, RWCollectable* given, const RWClassCheck& check) {
    int32_t index = 0;
    if (!in.getIndex(index)) return nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= t.entries.size()) {
        rwReportError(RWErrorKind::badReference, "back reference %d past the table of %zu entries", index,
                      t.entries.size());
        return nullptr;
    }
    const RestoreEntry& e = t.entries[static_cast<std::size_t>(index)];
    // Inside an RWCycleReferenceScope, a reference to an object still being restored gives null
    // without a report, just as a stored null pointer would.
    if (e.kind == RestoreEntry::object && !e.finished && tCycleScopes > 0) return nullptr;
    if (e.kind != RestoreEntry::object || !e.finished) {
        rwReportError(RWErrorKind::badReference, "back reference %d names %s", index,
                      e.kind == RestoreEntry::className ? "a class name"
                      : e.kind == RestoreEntry::rejected ? "a rejected object"
                                                          : "an object still being restored");
        return nullptr;
    }
    // Index 0 fails here too, because a null record cannot fill an existing object.
    if (given && e.pointer != given) {
        rwReportError(RWErrorKind::badReference, "back reference %d does not name the object being filled", index);
        return nullptr;
    }
    if (e.embedded && e.pointer != given) {
        // That object lives inside another one: whoever took this pointer
        // would come to delete memory it does not own.
        rwReportError(RWErrorKind::badReference, "back reference %d names an embedded object", index);
        return nullptr;
    }
    if (e.pointer && check && !check(*e.pointer)) {
        rwReportError(RWErrorKind::wrongClass, "back reference %d names an object of class %u", index,
                      unsigned(e.pointer->isA()));
        return nullptr;
    }
    return e.pointer;
}

// Reads a record whose tag is already taken: settles the class, matches it against given or
// creates an object, enters it in the table, reads its data, then accepts or rejects it. A null
// result means that nothing usable was restored.
template <class In>
RWCollectable* readNewObject(In& in, RestoreTable& t, uint16_t tag, RWCollectable* given, const RWClassCheck& check) {
    RWCString name;
    bool byName = false;
    RWCollectableId classId = tag;
    if (tag == kRWClassNameTag) {
        if (!in.getName(name)) return nullptr;
        byName = true;
        // An unknown name goes on with id 0: when no object was given, create(name) below finds
        // nothing and the name is reported.
        if (!RWClassFactory::classId(name.data(), classId)) classId = 0;
    } else if (tag == kRWNameIndexTag) {
        int32_t index = 0;
        if (!in.getIndex(index)) return nullptr;
        if (index < 0 || static_cast<std::size_t>(index) >= t.entries.size() ||
            t.entries[static_cast<std::size_t>(index)].kind != RestoreEntry::className) {
            // The class of the data that follow is unknown: nothing after
            // this point can be read.
            rwReportError(RWErrorKind::badReference, "class name index %d names no class name", index);
            in.fail();
            return nullptr;
        }
        // This id was recorded from the object that came with the name, so byName stays false and
        // the lookups below go by number.
        classId = t.entries[static_cast<std::size_t>(index)].classId;
    }
    if (!in.isFile()) {
        char open = 0;
        if (!in.getMarker(open)) return nullptr;
        if (open != kRWOpenMarker) {
            rwReportError(RWErrorKind::formatError, "object record opens with 0x%02x", unsigned(uint8_t(open)));
            in.fail();
            return nullptr;
        }
    }

    RWCollectable* object = given;
    if (given) {
        // A record with its name spelled out is matched by name, as its tag holds no class number;
        // one that came by id or name index is matched by id.
        bool same = byName ? RWClassFactory::className(given->isA()) == name.str() : given->isA() == classId;
        if (!same) {
            // The data belong to another class: reading them into this
            // object would misread every field.
            rwReportError(RWErrorKind::wrongClass, "record of class %u read into an object of class %u",
                          unsigned(classId), unsigned(given->isA()));
            in.fail();
            return nullptr;
        }
    } else {
        object = byName ? RWClassFactory::create(name.data()) : RWClassFactory::create(classId);
        if (!object) {
            if (byName)
                rwReportError(RWErrorKind::noCreateFunction, "no create function for class \"%s\"", name.data());
            else
                rwReportError(RWErrorKind::noCreateFunction, "no create function for class id %u", unsigned(classId));
            return nullptr;
        }
    }

    // Kept as an index, not a pointer: restoring nested objects appends to entries and may
    // reallocate it.
    const std::size_t first = t.entries.size();
    t.entries.push_back({object, object->isA(), RestoreEntry::object, false, given != nullptr});
    // The name takes the number right after its object, as in writeRecord: object 1, name 2, then
    // 3 for the first nested object.
    if (tag == kRWClassNameTag) t.entries.push_back({nullptr, object->isA(), RestoreEntry::className, true, false});

    in.restoreGuts(*object);
    if (!in.isFile()) {
        char close = 0;
        in.getMarker(close);  // its value is not checked
    }

    bool accepted = in.ok();
    // A given object skips the check, its class having been matched before the data were read.
    if (accepted && !given && check && !check(*object)) {
        rwReportError(RWErrorKind::wrongClass, "record of class %u where another class was expected",
                      unsigned(object->isA()));
        accepted = false;
    }
    if (!accepted) {
        // A half-restored object or one of the wrong class is never handed
        // on; what was restored inside it goes with it.
        rejectFrom(t, first);
        // A given object belongs to the caller, who is left with whatever was read into it before
        // the failure.
        if (!given) delete object;
        return nullptr;
    }
    t.entries[first].finished = true;
    return object;
}

template <class In>
RWCollectable* readRecord(In& in, RWCollectable* given, const RWClassCheck& check) {
    // Stream restores get their table here; for files recursiveRestoreFrom already holds one, so
    // this scope is a nested one.
    TableScope<RestoreTable> scope(tRestoreTable);
    RestoreTable& t = scope.table();
    if (!in.ok()) return nullptr;
    uint16_t tag = 0;
    if (in.isFile()) {
        if (!in.getTag(tag)) return nullptr;
        if (tag == kRWBackReferenceTag) return readBackReference(in, t, given, check);
        return readNewObject(in, t, tag, given, check);
    }
    char marker = 0;
    if (!in.getMarker(marker)) return nullptr;
    if (marker == kRWBackReferenceMarker) return readBackReference(in, t, given, check);
    if (marker != kRWNewObjectMarker) {
        rwReportError(RWErrorKind::formatError, "object record starts with 0x%02x", unsigned(uint8_t(marker)));
        // After an unknown marker there is no telling where the record ends, so the stream is
        // failed and later records stop at ok().
        in.fail();
        return nullptr;
    }
    if (!in.getTag(tag)) return nullptr;
    return readNewObject(in, t, tag, given, check);
}

void debugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    EngDebugPrint("classlib: ", format, args);
    va_end(args);
}

// Stops at UINT32_MAX rather than wrapping to a small size: for 0xFFFFFFFE and 3, only 1 is left,
// so the result is UINT32_MAX.
uint32_t saturatingAdd(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

std::atomic<RWErrorObserver> gErrorObserver{nullptr};

}  // namespace

// ---------------------------------------------------------------------------

void recursiveSaveOn(RWFile& file, const RWCollectable* object) {
    TableScope<SaveTable> scope(tSaveTable);
    // The magic number opens the outermost record only; objects saved from within saveGuts follow
    // without one, and the restore side makes the same distinction.
    if (scope.isOwner()) (void)file.Write(static_cast<unsigned>(kRWFileMagic));  // the error flag keeps it
    FileOut out{file};
    writeRecord(out, object, true);
}

void recursiveSaveOn(RWvostream& stream, const RWCollectable* object) {
    TableScope<SaveTable> scope(tSaveTable);
    StreamOut out{stream};
    writeRecord(out, object, false);
}

RWCollectable* recursiveRestoreFrom(RWFile& file, RWCollectable* given, const RWClassCheck& check) {
    TableScope<RestoreTable> scope(tRestoreTable);
    FileCarrier in{file};
    if (scope.isOwner()) {
        if (file.Error()) return nullptr;
        uint32_t magic = 0;
        if (!in.getU32(magic)) return nullptr;
        if (magic != kRWFileMagic) rwReportError(RWErrorKind::badMagicNumber, "bad magic number 0x%08x", magic);
    }
    return readRecord(in, given, check);
}

RWCollectable* recursiveRestoreFrom(RWvistream& stream, RWCollectable* given, const RWClassCheck& check) {
    StreamIn in{stream};
    return readRecord(in, given, check);
}

// Counts the file form, which has a magic number but no stream markers. An object stored by
// numeric id with 20 bytes of data takes 4 + 2 + 20 = 26; a further pointer to it within the same
// outermost call adds 6.
uint32_t recursiveStoreSize(const RWCollectable* object) {
    TableScope<SaveTable> scope(tSizeTable);
    SaveTable& t = scope.table();
    uint32_t size = scope.isOwner() ? kMagicSize : 0;
    // A null pointer costs the same as a repeated object: 4 + 6 = 10 bytes at the top level.
    if (!object || t.objects.count(object)) return size + kBackReferenceSize;
    t.objects.emplace(object, t.next++);
    size += kTagSize;
    RWCollectableId id = object->isA();
    if (isNamedClass(id)) {
        std::string name = RWClassFactory::className(id);
        if (!name.empty()) {
            if (t.names.count(name)) {
                size += kIndexSize;
            } else {
                t.names.emplace(name, t.next++);
                // The first use of a name such as "Font" counts 4 + 4 = 8 bytes; later uses in the
                // same outermost call count 4 for the index.
                size = saturatingAdd(size, kLengthSize + static_cast<uint32_t>(name.size()));
            }
        }
    }
    return saturatingAdd(size, object->binaryStoreSize());
}

void rwSaveVersion(RWFile& file, uint32_t version) { (void)file.Write(static_cast<unsigned>(version)); }

void rwSaveVersion(RWvostream& stream, uint32_t version) { stream << static_cast<unsigned long>(version); }

bool rwRestoreVersion(RWFile& file, uint32_t& version) {
    unsigned v = 0;
    bool ok = file.Read(v);
    // A failed read sets version to 0; the return value tells that apart from a stored 0.
    version = ok ? v : 0;
    return ok;
}

bool rwRestoreVersion(RWvistream& stream, uint32_t& version) {
    unsigned long v = 0;
    stream >> v;
    version = stream.good() ? static_cast<uint32_t>(v) : 0;
    return stream.good();
}

// ---------------------------------------------------------------------------

void rwReportError(RWErrorKind kind, const char* format, ...) {
    char text[kReportSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Loaded once, so a concurrent rwSetErrorObserver cannot clear it between the test and the
    // call. text lives on this stack frame, so an observer that keeps the message must copy it.
    if (RWErrorObserver observer = gErrorObserver.load()) observer(kind, text);
    debugPrint("%s\n", text);
}

// Hands back the previous observer so that the caller can restore it later; passing null leaves
// just the debug print.
RWErrorObserver rwSetErrorObserver(RWErrorObserver observer) { return gErrorObserver.exchange(observer); }

// A count rather than a flag, so that scopes can nest. It is per thread, so a scope must end on
// the thread that began it.
RWCycleReferenceScope::RWCycleReferenceScope() { ++tCycleScopes; }
RWCycleReferenceScope::~RWCycleReferenceScope() { --tCycleScopes; }
