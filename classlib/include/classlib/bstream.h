// Binary virtual streams: values little-endian at their stored widths
// (char 1, short 2, int/long 4, float 4), arrays raw, a counted block as a
// u32 length then the bytes.
#pragma once

#include "classlib/vstream.h"

class RWbostream : public RWvostream {
public:
    explicit RWbostream(RWByteSink& sink) : RWvostream(sink) {}
    explicit RWbostream(std::unique_ptr<RWByteSink> owned) : RWvostream(std::move(owned)) {}
    // Over a fixed memory buffer: the stream stops being good when it is full.
    RWbostream(void* buffer, std::size_t capacity);

protected:
    RWvostream& putChar(uint8_t c) override;
    RWvostream& putInteger(int64_t v, unsigned bytes) override;
    RWvostream& putFloat(float v) override;
    RWvostream& putBlock(const char* p, std::size_t n) override;
    RWvostream& putArray(const void* p, std::size_t n, unsigned bytes, bool isSigned) override;
};

class RWbistream : public RWvistream {
public:
    explicit RWbistream(RWByteSource& source) : RWvistream(source) {}
    explicit RWbistream(std::unique_ptr<RWByteSource> owned) : RWvistream(std::move(owned)) {}
    // Over memory the caller keeps alive.
    RWbistream(const void* bytes, std::size_t size);

protected:
    bool getChar(uint8_t& c) override;
    bool getInteger(int64_t& v, unsigned bytes, bool isSigned) override;
    bool getFloat(float& v) override;
    bool getBlock(char* p, std::size_t n) override;
    bool getArray(void* p, std::size_t n, unsigned bytes, bool isSigned) override;
};
