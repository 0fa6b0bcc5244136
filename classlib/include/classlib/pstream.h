// Portable text virtual streams.
//   numbers (short, int, long, float): decimal text, then a line feed
//   chars: the character itself; \b \t \n \f \r for those controls, \" and
//     \\ for quote and backslash, \[ and \] for the braces, \xhh (lowercase)
//     for the blank and every other byte outside '!'..'~'
//   counted block: the bytes between double quotes, escaped as chars
//   arrays: one element per line, as decimal numbers
// Escaped characters count columns; before one that would pass column 80 a
// line feed is written and the count restarts. Numbers leave the count alone.
// The reader skips line feeds before chars and between a string's characters
// (real line feeds are always escaped).
#pragma once

#include "classlib/vstream.h"

class RWpostream : public RWvostream {
public:
    static constexpr unsigned maxColumns = 80;

    explicit RWpostream(RWByteSink& sink) : RWvostream(sink) {}
    explicit RWpostream(std::unique_ptr<RWByteSink> owned) : RWvostream(std::move(owned)) {}
    RWpostream(void* buffer, std::size_t capacity);

protected:
    RWvostream& putChar(uint8_t c) override;
    RWvostream& putInteger(int64_t v, unsigned bytes) override;
    RWvostream& putFloat(float v) override;
    RWvostream& putBlock(const char* p, std::size_t n) override;
    RWvostream& putArray(const void* p, std::size_t n, unsigned bytes, bool isSigned) override;

private:
    void putEscaped(uint8_t c);
    void putQuote();
    unsigned column_ = 0;
};

class RWpistream : public RWvistream {
public:
    explicit RWpistream(RWByteSource& source) : RWvistream(source) {}
    explicit RWpistream(std::unique_ptr<RWByteSource> owned) : RWvistream(std::move(owned)) {}
    RWpistream(const void* bytes, std::size_t size);

protected:
    bool getChar(uint8_t& c) override;
    bool getInteger(int64_t& v, unsigned bytes, bool isSigned) override;
    bool getFloat(float& v) override;
    bool getBlock(char* p, std::size_t n) override;
    bool getArray(void* p, std::size_t n, unsigned bytes, bool isSigned) override;

private:
    // Next byte that is not a line feed; false at the end.
    bool nextSignificant(uint8_t& c);
    bool getEscaped(uint8_t& c);
    // Decodes the escape whose backslash was just read.
    bool decodeEscape(uint8_t& c);
    // Reads a whitespace-terminated token of at most `max` bytes.
    bool getToken(char* buf, std::size_t max, std::size_t& len);
    bool peeked_ = false;
    uint8_t peek_ = 0;
};
