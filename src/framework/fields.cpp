/*
 * Moves single field values between a persistent object and the carrier it is stored on, either a
 * file or a virtual stream. The writer adds up file bytes beside each write, and with no carrier
 * it only adds, so the code that writes a record can also measure it. The reader mirrors those
 * calls and answers whether each value arrived. Nothing here names a field, so a class must read
 * its values in the order and widths in which it wrote them.
 */
#include "framework/fields.h"

#include "classlib/rwfile.h"
#include "classlib/vstream.h"
#include "framework/stored_values.h"

namespace stored = framework::stored;

// Every write goes to whichever carrier the writer holds and adds the bytes
// the file carrier takes for it, so a counting writer measures exactly what
// saveGuts(RWFile&) writes.
#define QV_FIELD_PUT(bytesOnFile, call) \
    do {                                  \
        if (file_) {                      \
            call(*file_);                 \
        } else if (stream_) {             \
            call(*stream_);               \
        }                                 \
        written_ += (bytesOnFile);        \
    } while (0)

void GFieldWriter::version(uint32_t v) {
    QV_FIELD_PUT(4, [&](auto& c) { stored::putVersion(c, v); });
}
void GFieldWriter::u32(uint32_t v) {
    QV_FIELD_PUT(4, [&](auto& c) { stored::putU32(c, v); });
}
void GFieldWriter::i32(int32_t v) {
    QV_FIELD_PUT(4, [&](auto& c) { stored::putI32(c, v); });
}
void GFieldWriter::u16(uint16_t v) {
    QV_FIELD_PUT(2, [&](auto& c) { stored::putU16(c, v); });
}
void GFieldWriter::i16(int16_t v) {
    QV_FIELD_PUT(2, [&](auto& c) { stored::putI16(c, v); });
}
void GFieldWriter::u8(uint8_t v) {
    // The value travels as a char with the same bits, and GFieldReader::u8 casts it back.
    QV_FIELD_PUT(1, [&](auto& c) { stored::putChar(c, static_cast<char>(v)); });
}
void GFieldWriter::ch(char v) {
    QV_FIELD_PUT(1, [&](auto& c) { stored::putChar(c, v); });
}
// A failed write of a file stays in its error flag, which the record's
// writer reads after the record; the writes here do not answer it.
void GFieldWriter::f32(float v) {
    // The two carriers take a float through different calls, so the shared macro does not fit.
    if (file_) {
        (void)file_->Write(v);
    } else if (stream_) {
        *stream_ << v;
    }
    written_ += 4;
}
void GFieldWriter::string(const RWCString& text) {
    // The length varies with the text, so the string itself gives its size, which has to agree
    // with what saveOn puts on a file.
    QV_FIELD_PUT(text.binaryStoreSize(), [&](auto& c) { text.saveOn(c); });
}
void GFieldWriter::wstring(const RWWString& text) {
    QV_FIELD_PUT(text.binaryStoreSize(), [&](auto& c) { text.saveOn(c); });
}
void GFieldWriter::bytes(const void* data, std::size_t count) {
    const auto* p = static_cast<const unsigned char*>(data);
    if (file_) {
        (void)file_->Write(p, count);
    } else if (stream_) {
        stream_->put(p, count);
    }
    written_ += count;
}
void GFieldWriter::chars(const void* data, std::size_t count) {
    const auto* p = static_cast<const char*>(data);
    if (file_) {
        // An empty run is kept away from the file; the stream's loop does nothing for it anyway.
        if (count) (void)file_->Write(p, count);
    } else if (stream_) {
        for (std::size_t i = 0; i < count; ++i) *stream_ << p[i];
    }
    written_ += count;
}
void GFieldWriter::u16s(const uint16_t* data, std::size_t count) {
    if (file_) {
        (void)file_->Write(reinterpret_cast<const unsigned short*>(data), count);
    } else if (stream_) {
        stream_->put(reinterpret_cast<const unsigned short*>(data), count);
    }
    // The count is in values, not bytes: 10 values add 20. Widening it first keeps the product
    // from wrapping where size_t has 32 bits.
    written_ += 2 * static_cast<uint64_t>(count);
}
void GFieldWriter::i32s(const int32_t* data, std::size_t count) {
    if (file_) {
        (void)file_->Write(reinterpret_cast<const int*>(data), count);
    } else if (stream_) {
        stream_->put(reinterpret_cast<const int*>(data), count);
    }
    written_ += 4 * static_cast<uint64_t>(count);
}
void GFieldWriter::fail() {
    // A counting writer has no carrier to mark, so the call has no effect on it.
    if (file_) file_->SetError();
    if (stream_) stream_->setFail();
}

void GFieldWriter::object(const RWCollectable* o) {
    if (file_) {
        // What went to the file is counted where it went: sizing the object
        // again would walk all it holds a second time.
        const int64_t before = file_->CurOffset();
        recursiveSaveOn(*file_, o);
        const int64_t after = file_->CurOffset();
        // Offsets 100 and 148 add 48 bytes. A negative offset or one that went backwards cannot be
        // used, and the size is then computed below.
        if (before >= 0 && after >= before) {
            written_ += static_cast<uint64_t>(after - before);
            return;
        }
    } else if (stream_) {
        recursiveSaveOn(*stream_, o);
    }
    // Streams and counting writers also come here, as they have no file offset to measure by.
    written_ += recursiveStoreSize(o);
}

void GFieldWriter::nestedObject(const RWCollectable* o) {
    // The nil record: a back reference to entry 0.
    constexpr uint64_t kNilRecordSize = 6;
    // A file writer learns the size of a nil record from the offsets. A counting writer has none,
    // so the fixed size is added instead.
    if (counting() && !o)
        skip(kNilRecordSize);
    else
        object(o);
}
void GFieldWriter::embedded(const RWCollectable& o) {
    if (file_) {
        o.saveGuts(*file_);
    } else if (stream_) {
        o.saveGuts(*stream_);
    }
    // The size is asked of the object, not measured, so its binaryStoreSize must agree with what
    // its saveGuts writes to a file.
    written_ += o.binaryStoreSize();
}

#undef QV_FIELD_PUT

// --- Reading --------------------------------------------------------------

#define QV_FIELD_GET(call) return file_ ? call(*file_) : (stream_ ? call(*stream_) : false)

bool GFieldReader::version(uint32_t& v) {
    QV_FIELD_GET([&](auto& c) { return stored::getVersion(c, v); });
}
bool GFieldReader::expectVersion(uint32_t expected) {
    uint32_t v = 0;
    // The word is consumed even when it is the wrong one, and a mismatch does not mark the carrier
    // failed here. A caller that wants the record refused has to call markFailed.
    return version(v) && v == expected;
}
bool GFieldReader::ignoredVersion() {
    uint32_t v = 0;
    return version(v);
}
bool GFieldReader::u32(uint32_t& v) {
    QV_FIELD_GET([&](auto& c) { return stored::getU32(c, v); });
}
bool GFieldReader::i32(int32_t& v) {
    QV_FIELD_GET([&](auto& c) { return stored::getI32(c, v); });
}
bool GFieldReader::u16(uint16_t& v) {
    QV_FIELD_GET([&](auto& c) { return stored::getU16(c, v); });
}
bool GFieldReader::i16(int16_t& v) {
    QV_FIELD_GET([&](auto& c) { return stored::getI16(c, v); });
}
bool GFieldReader::ch(char& v) {
    QV_FIELD_GET([&](auto& c) { return stored::getChar(c, v); });
}
bool GFieldReader::u8(uint8_t& v) {
    char c = 0;
    const bool ok = ch(c);
    // Where char is signed, a stored 200 arrives as -56, and the cast turns it back into 200.
    v = ok ? static_cast<uint8_t>(c) : 0;
    return ok;
}
bool GFieldReader::boolean(bool& b) {
    uint8_t v = 0;
    const bool ok = u8(v);
    // Any nonzero byte is true. A byte that did not arrive gives false, so only the answer tells
    // it from a stored false.
    b = v != 0;
    return ok;
}
bool GFieldReader::f32(float& v) {
    v = 0;
    if (file_) return file_->Read(v);
    if (!stream_) return false;
    // Extracting into a local keeps whatever a failed read leaves behind out of v, which stays 0.
    float f = 0;
    *stream_ >> f;
    if (stream_->good()) v = f;
    return stream_->good();
}
bool GFieldReader::string(RWCString& text) {
    QV_FIELD_GET([&](auto& c) { return stored::getString(c, text); });
}
bool GFieldReader::wstring(RWWString& text) {
    if (file_) return text.restoreFrom(*file_);
    if (!stream_) return false;
    text.restoreFrom(*stream_);
    // The stream's state after the call is the answer here, while the file form answers for
    // itself.
    return stream_->good();
}
bool GFieldReader::bytes(void* data, std::size_t count) {
    auto* p = static_cast<unsigned char*>(data);
    if (file_) return file_->Read(p, count);
    if (!stream_) return false;
    stream_->get(p, count);
    // Nothing here clears the buffer on failure, so its content counts only after a true answer.
    return stream_->good();
}
bool GFieldReader::chars(void* data, std::size_t count) {
    auto* p = static_cast<char*>(data);
    if (file_) return file_->Read(p, count);
    if (!stream_) return false;
    // The state is tested before each character, so a stream that ends early stops the loop
    // instead of running through the whole count.
    for (std::size_t i = 0; i < count && stream_->good(); ++i) *stream_ >> p[i];
    return stream_->good();
}
bool GFieldReader::skipChars(uint64_t count) {
    char c = 0;
    // Reading one by one works on both carriers, and the first missing character ends the loop. A
    // damaged, huge count therefore costs no more than what the carrier still holds.
    for (uint64_t i = 0; i < count; ++i)
        if (!ch(c)) return false;
    return true;
}
// The count is in values, so the buffer needs room for 2 * count bytes, and 4 * count in i32s.
bool GFieldReader::u16s(uint16_t* data, std::size_t count) {
    if (file_) return file_->Read(reinterpret_cast<unsigned short*>(data), count);
    if (!stream_) return false;
    stream_->get(reinterpret_cast<unsigned short*>(data), count);
    return stream_->good();
}
bool GFieldReader::i32s(int32_t* data, std::size_t count) {
    if (file_) return file_->Read(reinterpret_cast<int*>(data), count);
    if (!stream_) return false;
    stream_->get(reinterpret_cast<int*>(data), count);
    return stream_->good();
}
RWCollectable* GFieldReader::object(RWCollectable* given, const RWClassCheck& check) {
    if (file_) return recursiveRestoreFrom(*file_, given, check);
    if (stream_) return recursiveRestoreFrom(*stream_, given, check);
    return nullptr;
}

bool GFieldReader::embedded(RWCollectable& o) {
    if (file_) {
        o.restoreGuts(*file_);
    } else if (stream_) {
        o.restoreGuts(*stream_);
    }
    // The carrier's state is the only sign of how the restore went, so a carrier that had already
    // failed also gives false.
    return good();
}

#undef QV_FIELD_GET

bool GFieldReader::good() const {
    return file_ ? stored::isGood(*file_) : (stream_ ? stored::isGood(*stream_) : false);
}
void GFieldReader::markFailed() {
    // A reader is built on one carrier, so only one of these two tests can hold.
    if (file_) stored::markFailed(*file_);
    if (stream_) stored::markFailed(*stream_);
}
bool GFieldReader::canHold(uint64_t count) {
    // Asks about items, not bytes: a yes for 10 ints does not promise the 40 bytes they need, so
    // the read itself must still be checked.
    return file_ ? stored::canHold(*file_, count) : (stream_ ? stored::canHold(*stream_, count) : false);
}
