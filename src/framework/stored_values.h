// The stored values of the settings classes, one overload per carrier, so
// that a class writes one template for its saveGuts and restoreGuts and both
// the file carrier and the virtual streams get the same fields in the same
// order. Widths are those of the stored formats: 16-bit values are shorts,
// 32-bit values ints, version words unsigned longs (4 bytes everywhere).
//
// Readers answer whether the value arrived; a value that did not arrive is 0
// (empty for strings) and leaves the carrier failed.
#pragma once

#include <cstdint>

#include "classlib/cstring.h"
#include "classlib/persist.h"
#include "classlib/rwfile.h"
#include "classlib/vstream.h"

namespace framework::stored {

// --- Writing. A failed write of a file stays in its error flag, read after
// the record.
inline void putVersion(RWFile& f, uint32_t v) { rwSaveVersion(f, v); }
inline void putVersion(RWvostream& s, uint32_t v) { rwSaveVersion(s, v); }
inline void putU32(RWFile& f, uint32_t v) { (void)f.Write(static_cast<unsigned>(v)); }
inline void putU32(RWvostream& s, uint32_t v) { s << static_cast<unsigned>(v); }
inline void putI32(RWFile& f, int32_t v) { (void)f.Write(static_cast<int>(v)); }
inline void putI32(RWvostream& s, int32_t v) { s << static_cast<int>(v); }
inline void putU16(RWFile& f, uint16_t v) { (void)f.Write(static_cast<unsigned short>(v)); }
inline void putU16(RWvostream& s, uint16_t v) { s << static_cast<unsigned short>(v); }
inline void putI16(RWFile& f, int16_t v) { (void)f.Write(static_cast<short>(v)); }
inline void putI16(RWvostream& s, int16_t v) { s << static_cast<short>(v); }
inline void putChar(RWFile& f, char c) { (void)f.Write(c); }
inline void putChar(RWvostream& s, char c) { s << c; }
inline void putString(RWFile& f, const RWCString& text) { text.saveOn(f); }
inline void putString(RWvostream& s, const RWCString& text) { text.saveOn(s); }

// --- Reading.
inline bool getVersion(RWFile& f, uint32_t& v) { return rwRestoreVersion(f, v); }
inline bool getVersion(RWvistream& s, uint32_t& v) { return rwRestoreVersion(s, v); }

inline bool getU32(RWFile& f, uint32_t& v) {
    unsigned u = 0;
    const bool ok = f.Read(u);
    v = u;
    return ok;
}
inline bool getU32(RWvistream& s, uint32_t& v) {
    unsigned u = 0;
    s >> u;
    v = s.good() ? u : 0;
    return s.good();
}
inline bool getI32(RWFile& f, int32_t& v) {
    int i = 0;
    const bool ok = f.Read(i);
    v = i;
    return ok;
}
inline bool getI32(RWvistream& s, int32_t& v) {
    int i = 0;
    s >> i;
    v = s.good() ? i : 0;
    return s.good();
}
inline bool getU16(RWFile& f, uint16_t& v) {
    unsigned short u = 0;
    const bool ok = f.Read(u);
    v = u;
    return ok;
}
inline bool getU16(RWvistream& s, uint16_t& v) {
    unsigned short u = 0;
    s >> u;
    v = s.good() ? u : 0;
    return s.good();
}
inline bool getI16(RWFile& f, int16_t& v) {
    short i = 0;
    const bool ok = f.Read(i);
    v = i;
    return ok;
}
inline bool getI16(RWvistream& s, int16_t& v) {
    short i = 0;
    s >> i;
    v = s.good() ? i : 0;
    return s.good();
}
inline bool getChar(RWFile& f, char& c) { return f.Read(c); }
inline bool getChar(RWvistream& s, char& c) {
    s >> c;
    return s.good();
}
inline bool getString(RWFile& f, RWCString& text) { return text.restoreFrom(f); }
inline bool getString(RWvistream& s, RWCString& text) {
    text.restoreFrom(s);
    return s.good();
}

// --- State of a carrier while reading.
inline bool isGood(const RWFile& f) { return !f.Error(); }
inline bool isGood(const RWvistream& s) { return s.good(); }
// Marks the carrier failed, as a read of damaged data does: the record being
// read is then refused as a whole.
inline void markFailed(RWFile& f) { f.SetError(); }
inline void markFailed(RWvistream& s) { s.setFail(); }
// Whether `count` stored items (each at least one byte on every carrier) can
// still be in the carrier. A stored count beyond it is damage, never a
// reason to allocate or to loop.
inline bool canHold(RWFile& f, uint64_t count) { return count <= f.Remaining(); }
inline bool canHold(RWvistream& s, uint64_t count) { return s.canHold(count); }

}  // namespace framework::stored
