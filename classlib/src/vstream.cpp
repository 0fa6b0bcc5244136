/*
 * Moves typed values between memory and byte carriers. The streams hold a carrier, borrowed or
 * owned, and reduce their typed put and get calls to a few primitives such as putInteger and
 * getInteger. Those primitives only fail here, so a derived format has to override them, and it
 * can reach the carrier through writeBytes and readBytes. While the fail state is set, those two
 * leave the carrier alone and gets hand back zeros, so a caller may check once after a whole
 * record.
 */
#include "classlib/vstream.h"

#include <algorithm>
#include <cstring>

// ---------------------------------------------------------------------------
// Carriers.

RWByteSink::~RWByteSink() = default;
// Accepts nothing, so on a carrier that does not override it writeBytes fails for any n above 0.
std::size_t RWByteSink::write(const void*, std::size_t) { return 0; }
uint64_t RWByteSink::tell() const { return 0; }
bool RWByteSink::seek(uint64_t) { return false; }
bool RWByteSink::flush() { return true; }

RWByteSource::~RWByteSource() = default;
std::size_t RWByteSource::read(void*, std::size_t) { return 0; }
uint64_t RWByteSource::tell() const { return 0; }
uint64_t RWByteSource::remaining() const { return unknownRemaining; }

RWMemorySink::RWMemorySink() = default;

// The buffer is borrowed and must outlive the sink. A null one gets capacity 0, so each write of
// one or more bytes returns 0.
RWMemorySink::RWMemorySink(void* buffer, std::size_t capacity)
    : fixed_(static_cast<uint8_t*>(buffer)), capacity_(buffer ? capacity : 0), isFixed_(true) {}

std::size_t RWMemorySink::write(const void* bytes, std::size_t n) {
    if (n == 0) return 0;
    // The bounds test subtracts only once position_ is known to be within capacity_, so it cannot
    // wrap: with capacity 10 and position 8, n = 3 exceeds the 2 left and is refused.
    if (isFixed_) {
        // All or nothing: a value is never left half written.
        if (position_ > capacity_ || n > capacity_ - position_) return 0;
        std::memcpy(fixed_ + position_, bytes, n);
    } else {
        // Grows only past the current end, so an overwrite after a seek back keeps what follows:
        // with 10 bytes held, 4 written at 4 leave the length at 10.
        if (growable_.size() < position_ + n) growable_.resize(position_ + n);
        std::memcpy(growable_.data() + position_, bytes, n);
    }
    position_ += n;
    if (position_ > size_) size_ = position_;
    return n;
}

bool RWMemorySink::seek(uint64_t position) {
    // Seeking past the written end is refused: the gap would hold no data.
    if (position > size_) return false;
    position_ = static_cast<std::size_t>(position);
    return true;
}

const uint8_t* RWMemorySink::data() const { return isFixed_ ? fixed_ : growable_.data(); }

std::vector<uint8_t> RWMemorySink::bytes() const {
    const uint8_t* p = data();
    return p ? std::vector<uint8_t>(p, p + size_) : std::vector<uint8_t>();
}

RWMemorySource::RWMemorySource(const void* bytes, std::size_t size)
    : bytes_(static_cast<const uint8_t*>(bytes)), size_(bytes ? size : 0) {}

// Gives what is left when n asks for more: with size 10 and position 8, n = 4 copies 2 bytes and
// returns 2, which readBytes takes as the end. Because take is capped, position_ cannot pass
// size_.
std::size_t RWMemorySource::read(void* bytes, std::size_t n) {
    std::size_t take = std::min(n, size_ - position_);
    if (take) std::memcpy(bytes, bytes_ + position_, take);
    position_ += take;
    return take;
}

// ---------------------------------------------------------------------------
// State.

RWvios::~RWvios() = default;

// ---------------------------------------------------------------------------
// Output.

RWvostream::RWvostream() { setFail(); }
RWvostream::RWvostream(RWByteSink& sink) : sink_(&sink) {}
// sink_ has to be declared before owned_ in the class: members initialize in declaration order,
// and get() on the moved-from pointer would give null.
RWvostream::RWvostream(std::unique_ptr<RWByteSink> owned) : sink_(owned.get()), owned_(std::move(owned)) {
    if (!sink_) setFail();
}
RWvostream::~RWvostream() = default;

bool RWvostream::writeBytes(const void* p, std::size_t n) {
    if (fail() || !sink_) {
        setFail();
        return false;
    }
    if (n == 0) return true;
    if (sink_->write(p, n) != n) {
        setFail();
        return false;
    }
    return true;
}

RWvostream& RWvostream::putChar(uint8_t) { setFail(); return *this; }
RWvostream& RWvostream::putInteger(int64_t, unsigned) { setFail(); return *this; }
RWvostream& RWvostream::putFloat(float) { setFail(); return *this; }
RWvostream& RWvostream::putBlock(const char*, std::size_t) { setFail(); return *this; }

// Widths other than 1 and 2 are read as 4 bytes, in the machine's own byte order. isSigned decides
// the widening: the byte 0xFF becomes -1 when signed and 255 when not. The loop stops once an
// element fails.
RWvostream& RWvostream::putArray(const void* p, std::size_t n, unsigned bytes, bool isSigned) {
    // Element by element through putInteger; forms with a raw layout override.
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (std::size_t i = 0; i < n && good(); ++i) {
        int64_t v = 0;
        switch (bytes) {
        case 1: v = isSigned ? int64_t(int8_t(b[i])) : int64_t(b[i]); break;
        case 2: {
            uint16_t u;
            std::memcpy(&u, b + 2 * i, 2);
            v = isSigned ? int64_t(int16_t(u)) : int64_t(u);
            break;
        }
        default: {
            uint32_t u;
            std::memcpy(&u, b + 4 * i, 4);
            v = isSigned ? int64_t(int32_t(u)) : int64_t(u);
            break;
        }
        }
        putInteger(v, bytes);
    }
    return *this;
}

// Zero elements never reach putArray, so p may be null then. Text goes out unsigned, whether or
// not plain char is signed.
RWvostream& RWvostream::put(const char* p, std::size_t n) { return n ? putArray(p, n, 1, false) : *this; }
RWvostream& RWvostream::put(const unsigned char* p, std::size_t n) { return n ? putArray(p, n, 1, false) : *this; }
RWvostream& RWvostream::put(const short* p, std::size_t n) { return n ? putArray(p, n, 2, true) : *this; }
RWvostream& RWvostream::put(const unsigned short* p, std::size_t n) { return n ? putArray(p, n, 2, false) : *this; }
RWvostream& RWvostream::put(const char16_t* p, std::size_t n) { return n ? putArray(p, n, 2, false) : *this; }
RWvostream& RWvostream::put(const int* p, std::size_t n) { return n ? putArray(p, n, 4, true) : *this; }
RWvostream& RWvostream::put(const unsigned int* p, std::size_t n) { return n ? putArray(p, n, 4, false) : *this; }

RWvostream& RWvostream::put(const float* p, std::size_t n) {
    for (std::size_t i = 0; i < n && good(); ++i) putFloat(p[i]);
    return *this;
}

// Unlike put, a length of 0 still reaches putBlock, so a format can record an empty string.
// Lengths past 32 bits are refused before anything is written.
RWvostream& RWvostream::putString(const char* p, std::size_t n) {
    if (n > UINT32_MAX) {
        setFail();
        return *this;
    }
    return putBlock(p, n);
}

uint64_t RWvostream::tell() const { return sink_ ? sink_->tell() : 0; }

bool RWvostream::seekTo(uint64_t position) {
    if (fail() || !sink_ || !sink_->seek(position)) {
        setFail();
        return false;
    }
    return true;
}

// Does not test fail() first, so data written before a failure is still pushed to the carrier.
RWvostream& RWvostream::flush() {
    if (!sink_ || !sink_->flush()) setFail();
    return *this;
}

// ---------------------------------------------------------------------------
// Input.

RWvistream::RWvistream() { setFail(); }
RWvistream::RWvistream(RWByteSource& source) : source_(&source) {}
RWvistream::RWvistream(std::unique_ptr<RWByteSource> owned) : source_(owned.get()), owned_(std::move(owned)) {
    if (!source_) setFail();
}
RWvistream::~RWvistream() = default;

// A short read sets the end state and leaves the bytes that did arrive in p; clearing them is left
// to the get functions.
bool RWvistream::readBytes(void* p, std::size_t n) {
    if (fail() || !source_) {
        setFail();
        return false;
    }
    if (n == 0) return true;
    if (source_->read(p, n) != n) {
        setEof();
        return false;
    }
    return true;
}

bool RWvistream::getChar(uint8_t&) { return false; }
bool RWvistream::getInteger(int64_t&, unsigned, bool) { return false; }
bool RWvistream::getFloat(float&) { return false; }
bool RWvistream::getBlock(char*, std::size_t) { return false; }

// Stores elements as they arrive, so a failure leaves the earlier ones in p; getValues clears
// them.
bool RWvistream::getArray(void* p, std::size_t n, unsigned bytes, bool isSigned) {
    uint8_t* b = static_cast<uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i) {
        int64_t v = 0;
        if (!getInteger(v, bytes, isSigned)) return false;
        if (bytes == 1) {
            b[i] = static_cast<uint8_t>(v);
        } else if (bytes == 2) {
            uint16_t u = static_cast<uint16_t>(v);
            std::memcpy(b + 2 * i, &u, 2);
        } else {
            uint32_t u = static_cast<uint32_t>(v);
            std::memcpy(b + 4 * i, &u, 4);
        }
    }
    return true;
}

// v is assigned on both paths, 0 on failure, so callers do not see a stale or half-read value.
template <class T>
RWvistream& RWvistream::getValue(T& v, unsigned bytes, bool isSigned) {
    int64_t x = 0;
    if (fail() || !getInteger(x, bytes, isSigned)) {
        setFail();
        x = 0;
    }
    v = static_cast<T>(x);
    return *this;
}

RWvistream& RWvistream::get(char& v) {
    uint8_t c = 0;
    if (fail() || !getChar(c)) {
        setFail();
        c = 0;
    }
    v = static_cast<char>(c);
    return *this;
}

RWvistream& RWvistream::get(signed char& v) {
    char c;
    get(c);
    v = static_cast<signed char>(c);
    return *this;
}

RWvistream& RWvistream::get(unsigned char& v) {
    char c;
    get(c);
    v = static_cast<unsigned char>(c);
    return *this;
}

RWvistream& RWvistream::get(short& v) { return getValue(v, 2, true); }
RWvistream& RWvistream::get(unsigned short& v) { return getValue(v, 2, false); }
RWvistream& RWvistream::get(char16_t& v) { return getValue(v, 2, false); }
RWvistream& RWvistream::get(int& v) { return getValue(v, 4, true); }
RWvistream& RWvistream::get(unsigned int& v) { return getValue(v, 4, false); }
RWvistream& RWvistream::get(long& v) { return getValue(v, 4, true); }
RWvistream& RWvistream::get(unsigned long& v) { return getValue(v, 4, false); }

RWvistream& RWvistream::get(float& v) {
    float f = 0;
    if (fail() || !getFloat(f)) {
        setFail();
        f = 0;
    }
    v = f;
    return *this;
}

// bytes must equal sizeof(T), since getArray strides by bytes while the clearing uses sizeof(T).
// On failure the whole array becomes 0: if element 3 of 5 cannot be read, the first two are lost
// as well.
template <class T>
RWvistream& RWvistream::getValues(T* p, std::size_t n, unsigned bytes, bool isSigned) {
    if (n == 0) return *this;
    if (fail() || !getArray(p, n, bytes, isSigned)) {
        setFail();
        std::memset(static_cast<void*>(p), 0, n * sizeof(T));
    }
    return *this;
}

RWvistream& RWvistream::get(char* p, std::size_t n) { return getValues(p, n, 1, false); }
RWvistream& RWvistream::get(unsigned char* p, std::size_t n) { return getValues(p, n, 1, false); }
RWvistream& RWvistream::get(short* p, std::size_t n) { return getValues(p, n, 2, true); }
RWvistream& RWvistream::get(unsigned short* p, std::size_t n) { return getValues(p, n, 2, false); }
RWvistream& RWvistream::get(char16_t* p, std::size_t n) { return getValues(p, n, 2, false); }
RWvistream& RWvistream::get(int* p, std::size_t n) { return getValues(p, n, 4, true); }
RWvistream& RWvistream::get(unsigned int* p, std::size_t n) { return getValues(p, n, 4, false); }

// Unlike getValues, floats read before a failure are kept; the loop runs on so that the rest are
// set to 0.
RWvistream& RWvistream::get(float* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) get(p[i]);
    return *this;
}

RWvistream& RWvistream::getString(char* p, std::size_t n) {
    if (fail() || !getBlock(p, n)) {
        setFail();
        if (n) std::memset(p, 0, n);
    }
    return *this;
}

uint64_t RWvistream::tell() const { return source_ ? source_->tell() : 0; }
uint64_t RWvistream::remaining() const { return source_ ? source_->remaining() : 0; }

// Bounds a count before memory is allocated for it, taking at least one byte per item: with 10
// bytes left, 11 is refused. A carrier that cannot tell gets a fixed ceiling instead, and a stream
// without a carrier accepts only 0.
bool RWvistream::canHold(uint64_t count) const {
    uint64_t left = remaining();
    return left == RWByteSource::unknownRemaining ? count <= kMaxUnboundedCount : count <= left;
}
