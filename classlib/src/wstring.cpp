/*
 * Converts UTF-16 strings to and from ASCII and stores them on streams as a 32-bit unit count
 * followed by the units, the layout restoreFrom expects back.
 */
#include "classlib/wstring.h"

#include "classlib/rwfile.h"
#include "classlib/vstream.h"

namespace {
constexpr char16_t kLastAscii = 0x7F;
}

RWWString RWWString::fromAscii(const char* s) {
    std::u16string out;
    for (; s && *s; ++s) {
        // Without the cast, a signed char such as 0xE9 would be negative and pass the test below.
        unsigned char c = static_cast<unsigned char>(*s);
        out += c <= kLastAscii ? static_cast<char16_t>(c) : u'?';
    }
    return RWWString(std::move(out));
}

// Works per 16-bit unit, so a surrogate pair becomes two question marks.
std::string RWWString::toAscii() const {
    std::string out;
    out.reserve(s_.size());
    for (char16_t c : s_) out += c <= kLastAscii ? static_cast<char>(c) : '?';
    return out;
}

RWWString& RWWString::append(const char16_t* s, std::size_t n) {
    if (s) s_.append(s, n);
    return *this;
}

std::size_t RWWString::index(const char16_t* pattern, std::size_t start) const {
    if (!pattern) return npos;
    return s_.find(pattern, start);
}

RWWString RWWString::subString(std::size_t start, std::size_t len) const {
    // substr throws for a start past the end; this answers an empty string.
    if (start >= s_.size()) return RWWString();
    return RWWString(s_.substr(start, len));
}

void RWWString::saveOn(RWvostream& s) const {
    if (s_.size() > UINT32_MAX) {
        s.setFail();
        return;
    }
    s << static_cast<uint32_t>(s_.size());
    s.put(s_.data(), s_.size());
}

// A failed write stays in the file's error flag, read after the record.
void RWWString::saveOn(RWFile& f) const { (void)f.Write(*this); }

// The text is read into a temporary and the count checked before allocating, so any failure leaves
// the string empty, not half filled.
void RWWString::restoreFrom(RWvistream& s) {
    s_.clear();
    uint32_t n = 0;
    s >> n;
    if (!s.good()) return;
    // Each unit takes at least one byte of any carrier.
    if (!s.canHold(n)) {
        s.setFail();
        return;
    }
    std::u16string text(n, u'\0');
    s.get(text.data(), n);
    if (s.good()) s_ = std::move(text);
}

bool RWWString::restoreFrom(RWFile& f) { return f.Read(*this); }

RWvostream& operator<<(RWvostream& s, const RWWString& str) {
    str.saveOn(s);
    return s;
}

RWvistream& operator>>(RWvistream& s, RWWString& str) {
    str.restoreFrom(s);
    return s;
}
