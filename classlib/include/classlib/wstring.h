// Wide string of the class library: UTF-16 code units (char16_t), never
// wchar_t. Stored forms:
//   file and binary vstream: u32 count, then 2-byte units, little-endian
//   portable vstream:        the count, then one unit code per line
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class RWvostream;
class RWvistream;
class RWFile;

class RWWString {
public:
    static constexpr std::size_t npos = std::u16string::npos;

    RWWString() = default;
    RWWString(const char16_t* s) : s_(s ? s : u"") {}
    RWWString(const char16_t* s, std::size_t n) : s_(s ? std::u16string(s, n) : std::u16string()) {}
    RWWString(const std::u16string& s) : s_(s) {}
    RWWString(std::u16string&& s) : s_(std::move(s)) {}

    // Widens bytes 0..0x7F one to one; any other byte becomes '?'. For
    // fixed ASCII texts only; code-page text goes through the engine.
    static RWWString fromAscii(const char* s);
    // Narrows units 0..0x7F one to one; any other unit becomes '?'.
    std::string toAscii() const;

    const char16_t* data() const { return s_.c_str(); }
    std::size_t length() const { return s_.size(); }
    bool isNull() const { return s_.empty(); }
    const std::u16string& str() const { return s_; }
    std::u16string_view view() const { return s_; }

    char16_t operator[](std::size_t i) const { return s_[i]; }
    char16_t& operator[](std::size_t i) { return s_[i]; }

    RWWString& append(const char16_t* s, std::size_t n);
    RWWString& operator+=(const RWWString& s) { s_ += s.s_; return *this; }
    RWWString& operator+=(char16_t c) { s_ += c; return *this; }
    int compareTo(const RWWString& other) const { return s_.compare(other.s_); }
    std::size_t index(const char16_t* pattern, std::size_t start = 0) const;
    RWWString subString(std::size_t start, std::size_t len = npos) const;

    // Bytes the string takes on the file carrier.
    std::size_t binaryStoreSize() const { return 4 + 2 * s_.size(); }

    void saveOn(RWvostream& s) const;
    void saveOn(RWFile& f) const;
    // A failed restore leaves the string empty and the carrier failed.
    void restoreFrom(RWvistream& s);
    bool restoreFrom(RWFile& f);

    friend bool operator==(const RWWString& a, const RWWString& b) { return a.s_ == b.s_; }
    friend bool operator<(const RWWString& a, const RWWString& b) { return a.s_ < b.s_; }

private:
    std::u16string s_;
};

RWvostream& operator<<(RWvostream& s, const RWWString& str);
RWvistream& operator>>(RWvistream& s, RWWString& str);
