// Virtual streams: one saveGuts/restoreGuts per class serves every concrete
// stream form (binary, portable text) over memory or files.
//
// Widths are those of the stored formats, not of the host: int, unsigned,
// long and unsigned long are all 4 bytes on every stream (long is written as
// int32, unsigned long as uint32); short is 2 bytes; float is an IEEE single.
// A caller holding a 64-bit C++ long must narrow it itself before writing.
//
// Failure is sticky: once a stream is not good, every later put does nothing
// and every later get yields 0 / empty and leaves the stream failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// ---------------------------------------------------------------------------
// Byte carriers under the streams.

// Where an output stream's bytes go.
class RWByteSink {
public:
    virtual ~RWByteSink();
    // Takes n bytes; answers how many were taken (fewer = full/failed).
    virtual std::size_t write(const void* bytes, std::size_t n);
    // Bytes position of the next write.
    virtual uint64_t tell() const;
    // Moves the write position (absolute). False when it cannot.
    virtual bool seek(uint64_t position);
    virtual bool flush();
};

// Where an input stream's bytes come from.
class RWByteSource {
public:
    static constexpr uint64_t unknownRemaining = UINT64_MAX;
    virtual ~RWByteSource();
    // Reads up to n bytes; answers how many arrived (fewer = end/failed).
    virtual std::size_t read(void* bytes, std::size_t n);
    virtual uint64_t tell() const;
    // Bytes left to read, or unknownRemaining (the default). Sources that
    // can tell should: readers bound stored counts by it before allocating.
    virtual uint64_t remaining() const;
};

// Memory output: a fixed caller buffer (full = short write) or a growable
// vector owned by the sink.
class RWMemorySink : public RWByteSink {
public:
    RWMemorySink();                                   // growable
    RWMemorySink(void* buffer, std::size_t capacity); // fixed
    std::size_t write(const void* bytes, std::size_t n) override;
    uint64_t tell() const override { return position_; }
    bool seek(uint64_t position) override;
    bool flush() override { return true; }

    const uint8_t* data() const;
    // Bytes written (the high-water mark, not the current position).
    std::size_t size() const { return size_; }
    std::vector<uint8_t> bytes() const;

private:
    uint8_t* fixed_ = nullptr;
    std::size_t capacity_ = 0;
    std::vector<uint8_t> growable_;
    bool isFixed_ = false;
    std::size_t position_ = 0;
    std::size_t size_ = 0;
};

// Memory input over bytes the caller keeps alive.
class RWMemorySource : public RWByteSource {
public:
    RWMemorySource(const void* bytes, std::size_t size);
    std::size_t read(void* bytes, std::size_t n) override;
    uint64_t tell() const override { return position_; }
    uint64_t remaining() const override { return size_ - position_; }

private:
    const uint8_t* bytes_;
    std::size_t size_;
    std::size_t position_ = 0;
};

// ---------------------------------------------------------------------------
// Stream state shared by both directions.
class RWvios {
public:
    virtual ~RWvios();
    bool good() const { return !failed_; }
    bool fail() const { return failed_; }
    // Input only: the source ran out while reading.
    bool eof() const { return eof_; }
    explicit operator bool() const { return good(); }
    void setFail() { failed_ = true; }
    void clear() { failed_ = false; eof_ = false; }

protected:
    void setEof() { eof_ = true; failed_ = true; }

private:
    bool failed_ = false;
    bool eof_ = false;
};

// ---------------------------------------------------------------------------
// Output stream. The base class over no sink is a stream that always fails.
class RWvostream : public RWvios {
public:
    RWvostream();
    explicit RWvostream(RWByteSink& sink);
    explicit RWvostream(std::unique_ptr<RWByteSink> owned);
    ~RWvostream() override;
    RWvostream(const RWvostream&) = delete;
    RWvostream& operator=(const RWvostream&) = delete;

    // Single values.
    RWvostream& put(char v) { return putChar(static_cast<uint8_t>(v)); }
    RWvostream& put(signed char v) { return putChar(static_cast<uint8_t>(v)); }
    RWvostream& put(unsigned char v) { return putChar(v); }
    RWvostream& put(short v) { return putInteger(v, 2); }
    RWvostream& put(unsigned short v) { return putInteger(v, 2); }
    RWvostream& put(char16_t v) { return putInteger(v, 2); }
    RWvostream& put(int v) { return putInteger(v, 4); }
    RWvostream& put(unsigned int v) { return putInteger(v, 4); }
    RWvostream& put(long v) { return putInteger(static_cast<int32_t>(v), 4); }
    RWvostream& put(unsigned long v) { return putInteger(static_cast<uint32_t>(v), 4); }
    RWvostream& put(float v) { return putFloat(v); }

    // Arrays of values (no count is written).
    RWvostream& put(const char* p, std::size_t n);
    RWvostream& put(const unsigned char* p, std::size_t n);
    RWvostream& put(const short* p, std::size_t n);
    RWvostream& put(const unsigned short* p, std::size_t n);
    RWvostream& put(const char16_t* p, std::size_t n);
    RWvostream& put(const int* p, std::size_t n);
    RWvostream& put(const unsigned int* p, std::size_t n);
    RWvostream& put(const float* p, std::size_t n);

    // Counted block: the block's own length then its bytes (binary), or the
    // bytes as a quoted, escaped string (portable text).
    RWvostream& putString(const char* p, std::size_t n);

    template <class T>
    RWvostream& operator<<(T v)
        requires requires(RWvostream& s, T x) { s.put(x); }
    {
        return put(v);
    }

    // Position in bytes of the carrier (for patching lengths later).
    uint64_t tell() const;
    bool seekTo(uint64_t position);
    RWvostream& flush();

protected:
    // The operations a concrete form supplies. The defaults fail the stream.
    virtual RWvostream& putChar(uint8_t c);
    // Integer of `bytes` width (1, 2 or 4); the value is already in range
    // for that width (signed or unsigned).
    virtual RWvostream& putInteger(int64_t v, unsigned bytes);
    virtual RWvostream& putFloat(float v);
    virtual RWvostream& putBlock(const char* p, std::size_t n);
    // Array of unsigned elements of `bytes` width each, already little-endian
    // in memory as the host holds them; `isSigned` tells how to print them.
    virtual RWvostream& putArray(const void* p, std::size_t n, unsigned bytes, bool isSigned);

    // Writes raw bytes to the sink; fails the stream on a short write.
    bool writeBytes(const void* p, std::size_t n);
    RWByteSink* sink() const { return sink_; }

private:
    RWByteSink* sink_ = nullptr;
    std::unique_ptr<RWByteSink> owned_;
};

// ---------------------------------------------------------------------------
// Input stream. The base class over no source is a stream that always fails.
class RWvistream : public RWvios {
public:
    RWvistream();
    explicit RWvistream(RWByteSource& source);
    explicit RWvistream(std::unique_ptr<RWByteSource> owned);
    ~RWvistream() override;
    RWvistream(const RWvistream&) = delete;
    RWvistream& operator=(const RWvistream&) = delete;

    RWvistream& get(char& v);
    RWvistream& get(signed char& v);
    RWvistream& get(unsigned char& v);
    RWvistream& get(short& v);
    RWvistream& get(unsigned short& v);
    RWvistream& get(char16_t& v);
    RWvistream& get(int& v);
    RWvistream& get(unsigned int& v);
    RWvistream& get(long& v);           // 4 bytes, sign-extended
    RWvistream& get(unsigned long& v);  // 4 bytes
    RWvistream& get(float& v);

    // Arrays: exactly n elements or the stream fails (elements not read are 0).
    RWvistream& get(char* p, std::size_t n);
    RWvistream& get(unsigned char* p, std::size_t n);
    RWvistream& get(short* p, std::size_t n);
    RWvistream& get(unsigned short* p, std::size_t n);
    RWvistream& get(char16_t* p, std::size_t n);
    RWvistream& get(int* p, std::size_t n);
    RWvistream& get(unsigned int* p, std::size_t n);
    RWvistream& get(float* p, std::size_t n);

    // Counted block written by putString with exactly n bytes; a block of
    // another length fails the stream.
    RWvistream& getString(char* p, std::size_t n);

    template <class T>
    RWvistream& operator>>(T& v)
        requires requires(RWvistream& s, T& x) { s.get(x); }
    {
        return get(v);
    }

    uint64_t tell() const;
    // Bytes left in the carrier; a reader bounds stored counts by this (each
    // stored element takes at least one byte on every form). Over a source
    // that cannot tell, this is RWByteSource::unknownRemaining.
    uint64_t remaining() const;
    // Whether `count` stored elements can still be in the carrier: at most
    // remaining(), or at most kMaxUnboundedCount when the source cannot tell.
    static constexpr uint64_t kMaxUnboundedCount = 16u << 20;
    bool canHold(uint64_t count) const;

protected:
    virtual bool getChar(uint8_t& c);
    // Reads an integer of `bytes` width; `isSigned` selects the range.
    virtual bool getInteger(int64_t& v, unsigned bytes, bool isSigned);
    virtual bool getFloat(float& v);
    virtual bool getBlock(char* p, std::size_t n);
    virtual bool getArray(void* p, std::size_t n, unsigned bytes, bool isSigned);

    // Reads exactly n raw bytes; sets end/fail on a short read.
    bool readBytes(void* p, std::size_t n);
    RWByteSource* source() const { return source_; }

private:
    template <class T>
    RWvistream& getValue(T& v, unsigned bytes, bool isSigned);
    template <class T>
    RWvistream& getValues(T* p, std::size_t n, unsigned bytes, bool isSigned);

    RWByteSource* source_ = nullptr;
    std::unique_ptr<RWByteSource> owned_;
};
