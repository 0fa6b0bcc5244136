/*
 * Keeps the table of forms recorded on a PostScript printer's disk and builds the texts that
 * record, run and delete them. A name's hash is its key: it picks the bucket and is what find and
 * remove compare. The text builders are static and never touch the table, so the caller keeps the
 * two in step. The begin text must reach the printer before a place text, which relies on the
 * nfexec procedure defined there.
 */
#include "winnt/disk_form_state.h"

#include <cstdio>

#include "framework/real.h"
#include "runtime/byte_order.h"

namespace {
uint32_t rotateLeft5(uint32_t h) { return (h << 5) | (h >> 27); }
}  // namespace

// Nothing is sent to the printer, so form files already on its disk stay there. The count must be
// cleared with the buckets, as entries() reads the count alone.
void GDiskFormState::reset() {
    for (auto& bucket : buckets_) bucket.clear();
    count_ = 0;
    formFlags = -1;
    formsRefused = 0;
    currentFormKey = 0;
    requestedFormKey = 0;
    formCaptureOpen = 0;
    formCounter = 1;
}

uint32_t GDiskFormState::nameHash(const char* name, std::size_t length) {
    auto h = static_cast<uint32_t>(length);
    if (!name) return h;
    const auto* p = reinterpret_cast<const uint8_t*>(name);
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4) {
        h = rotateLeft5(h) ^ runtime::getLittleEndian32(p + i);
    }
    // For "ab" there is no whole group: h starts at 2, rotates to 0x40, v becomes 0x6162, and the
    // result 0x6122 falls into bucket 34.
    if (i < length) {
        uint32_t v = 0;
        for (; i < length; ++i) v = (v << 8) | p[i];
        h = rotateLeft5(h) ^ v;
    }
    return h;
}

int GDiskFormState::add(const std::string& name) {
    const uint32_t key = nameHash(name.data(), name.size());
    // A different name with the same hash is turned down too. Keys thus stay unique, which lets
    // remove stop at its first match.
    if (find(key)) return 0;
    buckets_[key % kBuckets].push_back(Entry{key, name});
    ++count_;
    return 1;
}

// The pointer leads into the bucket's vector, so adding to that bucket, removing from it or a
// reset can leave it dangling.
const std::string* GDiskFormState::find(uint32_t key) const {
    for (const Entry& e : buckets_[key % kBuckets])
        if (e.key == key) return &e.name;
    return nullptr;
}

int GDiskFormState::remove(uint32_t key) {
    auto& bucket = buckets_[key % kBuckets];
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->key != key) continue;
        bucket.erase(it);
        --count_;
        return 1;
    }
    return 0;
}

// --- The texts -----------------------------------------------------------------------------

namespace {

// The procedures the begin text defines on the printer: STORE copies the
// job that follows, up to the end marker, into a file; nfexec runs a form
// through a hook of the job's own when there is one.
constexpr const char* kProlog[] = {
    "            /STORE % <pathname> store -",
    "            {",
    "                /tempstr 2024 string def",
    "                /tmpfile exch (w)file def",
    "                /srcfile currentfile 0 (%%VDP_ENDFORM) /SubFileDecode filter def",
    "                {",
    "                    srcfile tempstr readstring",
    "                    {tmpfile exch writestring}",
    "                    {dup length 0 ne",
    "                        {tmpfile exch writestring}",
    "                        {pop}ifelse",
    "                        tmpfile flushfile tmpfile closefile",
    "                        srcfile closefile exit",
    "                    }ifelse",
    "                }loop",
    "            } bind def",
    "            ",
    "            /nfexec { /Form findresource /QV_execform where {pop QV_execform}",
    "                {execform}ifelse } bind def",
    "            ",
    "            /",
};

constexpr const char* kDiskFolder = "%disk0%QV_VDP1.0/";

}  // namespace

std::string GDiskFormState::beginText(const std::string& name, uint16_t intent, const uint16_t box[4]) {
    std::string text;
    const std::size_t lines = sizeof kProlog / sizeof kProlog[0];
    // The last line gets no line feed, since its slash must touch the name that follows. The 21
    // lines hold 775 characters and the 20 line feeds make 795, so kPrologBytes must change with
    // the prolog.
    for (std::size_t i = 0; i < lines; ++i) {
        text += kProlog[i];
        if (i + 1 < lines) text += '\n';
    }
    text += name;
    text += "\n<<\n /FormType 1\n /Matrix [ 1 0 0 1 0 0 ]\n /FormIntent ";
    text += static_cast<char>('0' + (intent >= 1 && intent <= 3 ? intent : 0));
    text += "\n  /PaintProc\n {\n    begin\n     1 dict begin\n     gsave\n     (";
    text += kDiskFolder;
    text += name;
    text += ".ps) run\n     grestore\n     end\n    end\n } bind\n /BBox [ ";
    for (int i = 0; i < 4; ++i) {
        text += std::to_string(box[i]);
        text += ' ';
    }
    text += "]\n>> /Form defineresource pop\n(";
    text += kDiskFolder;
    text += name;
    text += ".ps) STORE\n";
    // STORE is already copying when this line arrives, so it becomes the start of the form's file.
    // A showpage inside the form then does nothing, and the definition goes away with the
    // dictionary that PaintProc opens around the run.
    text += "\n  /showpage {} def\n";
    return text;
}

std::string GDiskFormState::endText() { return "%%VDP_ENDFORM\n"; }

std::string GDiskFormState::placeText(const std::string& name, const GReal matrix[6]) {
    std::string text = "gsave\n[ ";
    for (int i = 0; i < 6; ++i) {
        text += formatDecimal(matrix[i]);
        text += ' ';
    }
    text += " ] concat\n/";
    text += name;
    text += " nfexec\ngrestore\n";
    return text;
}

std::string GDiskFormState::deleteText(const std::string& name) {
    // The path is a string: a line starting with '%' would be a comment,
    // and the printer would keep the form.
    return "(" + std::string(kDiskFolder) + name + ".ps) deletefile\n";
}

std::string GDiskFormState::formatDecimal(const GReal& value) {
    // The sign is printed apart because a whole part of 0 can't carry it, as in -0.5.
    const bool negative = (value.bits() & 0x80000000u) != 0;
    const GReal v = negative ? -value : value;
    const int32_t whole = v.toLong();
    const GReal rest = (v - GReal(whole)) * GReal(int32_t{10000});
    int32_t fraction = rest.toLong();
    if (fraction < 0) fraction = 0;
    // 12.0625 gives whole 12 and fraction 625; without the fill "0" the text would read 12.625.
    const char* fill = fraction < 10 ? "000" : fraction < 100 ? "00" : fraction < 1000 ? "0" : "";
    char buffer[40];
    const char sign = negative ? '-' : ' ';
    if (fraction == 0)
        std::snprintf(buffer, sizeof buffer, "%c%ld ", sign, static_cast<long>(whole));
    else if (whole != 0)
        std::snprintf(buffer, sizeof buffer, "%c%ld.%s%lu ", sign, static_cast<long>(whole), fill,
                      static_cast<unsigned long>(fraction));
    else
        std::snprintf(buffer, sizeof buffer, "%c.%s%lu ", sign, fill, static_cast<unsigned long>(fraction));
    return buffer;
}

bool GDiskFormState::isSafeNameCharacter(uint8_t c) {
    // The text builders write a name unescaped, both after a slash and inside a string. The range
    // leaves out the blank, which would end the name after the slash.
    if (c < '!' || c > '~') return false;
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}':
    case '/': case '%': case '\\': case '"':
        return false;
    default:
        return true;
    }
}
