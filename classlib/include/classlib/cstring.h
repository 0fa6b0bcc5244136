// Narrow string of the class library. Bytes, not characters: no code page is
// implied. Stored forms:
//   file:                u32 length, then the bytes (no terminator)
//   binary vstream:      u32 length, then a counted block (u32 length again,
//                        then the bytes)
//   portable vstream:    the length as decimal text and a line feed, then the
//                        bytes quoted and escaped
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class RWvostream;
class RWvistream;
class RWFile;

class RWCString {
public:
    enum caseCompare { exact, ignoreCase };
    static constexpr std::size_t npos = std::string::npos;

    RWCString() = default;
    RWCString(const char* s) : s_(s ? s : "") {}
    RWCString(const char* s, std::size_t n) : s_(s ? std::string(s, n) : std::string()) {}
    RWCString(const std::string& s) : s_(s) {}
    RWCString(std::string&& s) : s_(std::move(s)) {}
    RWCString(char c, std::size_t count) : s_(count, c) {}

    const char* data() const { return s_.c_str(); }
    std::size_t length() const { return s_.size(); }
    bool isNull() const { return s_.empty(); }
    const std::string& str() const { return s_; }
    std::string_view view() const { return s_; }

    char operator[](std::size_t i) const { return s_[i]; }
    char& operator[](std::size_t i) { return s_[i]; }

    RWCString& append(const char* s, std::size_t n);
    RWCString& append(const RWCString& s) { s_ += s.s_; return *this; }
    RWCString& operator+=(const RWCString& s) { s_ += s.s_; return *this; }
    RWCString& operator+=(const char* s) { if (s) s_ += s; return *this; }
    RWCString& operator+=(char c) { s_ += c; return *this; }

    // < 0, 0, > 0; ignoreCase folds ASCII letters only.
    int compareTo(const RWCString& other, caseCompare cmp = exact) const;
    int compareTo(const char* other, caseCompare cmp = exact) const;
    // Position of `pattern` at or after `start`, or npos.
    std::size_t index(const char* pattern, std::size_t start = 0, caseCompare cmp = exact) const;
    bool contains(const char* pattern, caseCompare cmp = exact) const { return index(pattern, 0, cmp) != npos; }
    // Up to `len` bytes from `start` (clamped to the string).
    RWCString subString(std::size_t start, std::size_t len = npos) const;
    RWCString& toLower();
    RWCString& toUpper();

    // Bytes the string takes on the file carrier.
    std::size_t binaryStoreSize() const { return 4 + s_.size(); }

    void saveOn(RWvostream& s) const;
    void saveOn(RWFile& f) const;
    // A failed restore leaves the string empty and the carrier failed.
    void restoreFrom(RWvistream& s);
    bool restoreFrom(RWFile& f);

    friend bool operator==(const RWCString& a, const RWCString& b) { return a.s_ == b.s_; }
    friend bool operator==(const RWCString& a, const char* b) { return a.s_ == (b ? b : ""); }
    friend bool operator<(const RWCString& a, const RWCString& b) { return a.s_ < b.s_; }
    friend RWCString operator+(const RWCString& a, const RWCString& b) { return RWCString(a.s_ + b.s_); }

private:
    std::string s_;
};

RWvostream& operator<<(RWvostream& s, const RWCString& str);
RWvistream& operator>>(RWvistream& s, RWCString& str);
