/*
 * Implements comparison, search, case change and storage for the byte string. Comparison and
 * search share compareBytes, so they agree on what ignoring case means: only A to Z are folded. On
 * a vstream the string is a 32-bit length followed by its text, while the RWFile forms leave the
 * layout to the file class.
 */
#include "classlib/cstring.h"

#include "classlib/rwfile.h"
#include "classlib/vstream.h"

#include <algorithm>
#include <cstring>

namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes compare as unsigned, so 0xE9 sorts after 'z' even where char is signed. When one string is
// a prefix of the other the shorter comes first: "ab" against "abc" gives -1.
int compareBytes(std::string_view a, std::string_view b, RWCString::caseCompare cmp) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(cmp == RWCString::ignoreCase ? foldAscii(a[i]) : a[i]);
        unsigned char y = static_cast<unsigned char>(cmp == RWCString::ignoreCase ? foldAscii(b[i]) : b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

RWCString& RWCString::append(const char* s, std::size_t n) {
    if (s) s_.append(s, n);
    return *this;
}

int RWCString::compareTo(const RWCString& other, caseCompare cmp) const { return compareBytes(s_, other.s_, cmp); }

int RWCString::compareTo(const char* other, caseCompare cmp) const {
    return compareBytes(s_, other ? std::string_view(other) : std::string_view(), cmp);
}

std::size_t RWCString::index(const char* pattern, std::size_t start, caseCompare cmp) const {
    if (!pattern) return npos;
    std::string_view p(pattern);
    // Testing start first keeps the unsigned subtraction from wrapping. An empty pattern matches
    // at start itself, even when start equals the length.
    if (start > s_.size() || p.size() > s_.size() - start) return npos;
    for (std::size_t i = start; i + p.size() <= s_.size(); ++i)
        if (compareBytes(std::string_view(s_).substr(i, p.size()), p, cmp) == 0) return i;
    return npos;
}

RWCString RWCString::subString(std::size_t start, std::size_t len) const {
    // std::string::substr throws when start is past the end; here such a start gives an empty
    // string.
    if (start >= s_.size()) return RWCString();
    return RWCString(s_.substr(start, len));
}

RWCString& RWCString::toLower() {
    for (char& c : s_) c = foldAscii(c);
    return *this;
}

RWCString& RWCString::toUpper() {
    for (char& c : s_)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return *this;
}

void RWCString::saveOn(RWvostream& s) const {
    // The stored length has 32 bits, so a longer string fails the stream before anything is
    // written.
    if (s_.size() > UINT32_MAX) {
        s.setFail();
        return;
    }
    s << static_cast<uint32_t>(s_.size());
    s.putString(s_.data(), s_.size());
}

// A failed write stays in the file's error flag, read after the record.
void RWCString::saveOn(RWFile& f) const { (void)f.Write(*this); }

void RWCString::restoreFrom(RWvistream& s) {
    s_.clear();
    uint32_t n = 0;
    s >> n;
    if (!s.good()) return;
    // Every stored byte takes at least one byte of the carrier: a longer
    // length is corrupt and must not drive an allocation.
    if (!s.canHold(n)) {
        s.setFail();
        return;
    }
    // Reads into a local string, so s_ stays empty unless the whole text arrived.
    std::string text(n, '\0');
    s.getString(text.data(), n);
    if (s.good()) s_ = std::move(text);
}

bool RWCString::restoreFrom(RWFile& f) { return f.Read(*this); }

RWvostream& operator<<(RWvostream& s, const RWCString& str) {
    str.saveOn(s);
    return s;
}

RWvistream& operator>>(RWvistream& s, RWCString& str) {
    str.restoreFrom(s);
    return s;
}
