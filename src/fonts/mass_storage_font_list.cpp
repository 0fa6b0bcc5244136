/*
 * Reads the settings that say which font-list files a printer has, and turns such a file into a
 * device font list. The constructor resolves the path, open gets the file, read takes its bytes
 * into memory and buildList parses them; buildList calls read itself when nothing is held, but
 * open must have come before. The source states share one 32-bit word, so changing one means
 * reading and rewriting the whole word. One broken offset, name or code array in an entry that is
 * not skipped discards the entire list.
 */
#include "fonts/mass_storage_font_list.h"

#include <cstring>

#include "classlib/cstring.h"
#include "fonts/device_font_list.h"
#include "platform/os_factory.h"
#include "runtime/byte_order.h"
#include "runtime/heap.h"
#include "runtime/km_file.h"

namespace fonts {

namespace {

// "DisabledMSDs" as a read that failed answers it.
constexpr uint32_t kUnreadableValue = 0xFFFFFFFFu;
// Source n has its state at bit 2n, so the ten sources take the low 20 bits of the word.
constexpr uint32_t kStateBits = 2;
constexpr uint32_t kStateMask = 3;

// Entry fields.
constexpr uint32_t kNameLengthAt = 4;
constexpr uint32_t kNamePositionAt = 6;
constexpr uint32_t kSelectLengthAt = 10;
constexpr uint32_t kSelectPositionAt = 12;
constexpr uint32_t kWeightAt = 16;
constexpr uint32_t kItalicAt = 18;
constexpr uint32_t kFlagsAt = 20;
constexpr uint32_t kTypeAt = 21;
constexpr uint32_t kHeightAt = 22;
constexpr uint32_t kCodeCountAt = 24;
// The first code lies inside the 28-byte entry, at 26 and 27; only further codes reach past it.
constexpr uint32_t kCodesAt = 26;

constexpr uint8_t kFlagMarker = 0x01;
constexpr uint8_t kFlagMarkedDimm = 0x04;
constexpr uint8_t kClassMask = 0xF0;
constexpr uint8_t kLowestClass = 0x10;
constexpr uint8_t kHighestClass = 0x50;
constexpr uint8_t kTypeHidden = 0x80;
constexpr uint8_t kTypeMask = 0x7F;

// The scalable formats of the types 2, 3 and 4.
struct TypeFormat {
    uint8_t type;
    int32_t format;
};
constexpr TypeFormat kTypeFormats[] = {{2, 1}, {3, 2}, {4, 5}};

// The symbol set a description takes when its codes name several, and the
// code and symbol set that keep it from being added again.
constexpr uint32_t kUnicodeSymbolSet = 16;
// This code maps to kUnicodeSymbolSet in the table below, so a list that holds it already has that
// symbol set.
constexpr uint16_t kUnicodeListCode = 207;
constexpr uint32_t kSymbolSymbolSet = 3;

struct CodeMapping {
    uint16_t code;
    uint32_t symbolSet;
};
constexpr CodeMapping kCodeMappings[] = {
    {5, 3},     {6, 53},    {7, 55},    {8, 54},    {51, 9},    {52, 9},    {53, 9},    {54, 9},   {58, 9},
    {214, 9},   {55, 7},    {153, 7},   {211, 7},   {56, 12},   {215, 12},  {57, 8},    {213, 8},  {101, 4},
    {102, 4},   {106, 4},   {107, 4},   {210, 4},   {103, 5},   {208, 5},   {105, 6},   {152, 6},  {212, 6},
    {108, 14},  {151, 14},  {209, 14},  {201, 15},  {202, 17},  {203, 18},  {204, 19},  {205, 21}, {206, 23},
    {207, 16},  {216, 22},  {217, 20},
};

// A missing factory or a failed read counts as 0, every source unset. Taken as it stands, the
// failure value would make each source look both enabled and disabled.
uint32_t stateWord(GPrinterData* printer) {
    GOSFactory* factory = GOSFactory::instance();
    if (!factory) return 0;
    const uint32_t value = factory->printerDataDword(printer, RWWString(kDisabledMassStorageValue), 0);
    return value == kUnreadableValue ? 0 : value;
}

// An unknown source or a missing factory leaves the text as constructed; callers take a null text
// to mean that no file is named.
RWWString pathValue(GPrinterData* printer, uint32_t source) {
    RWWString text;
    GOSFactory* factory = GOSFactory::instance();
    if (factory && source < kMassStorageSourceCount)
        factory->printerDataString(text, printer, RWWString(kMassStorageSources[source].pathValue), RWWString());
    return text;
}

bool namesFile(GPrinterData* printer, uint32_t source) { return !pathValue(printer, source).isNull(); }

// [at, at + length) lies within the first `size` bytes.
bool within(uint64_t at, uint64_t length, uint32_t size) { return at <= size && length <= size - at; }

// The zero-terminated text of `length` bytes at `at`; false when it does not
// lie in the file or holds no terminator.
bool nameAt(const uint8_t* bytes, uint32_t size, uint64_t at, uint32_t length, RWCString& name) {
    if (length == 0 || !within(at, length, size)) return false;
    const auto* text = reinterpret_cast<const char*>(bytes + at);
    const void* end = std::memchr(text, 0, length);
    if (!end) return false;
    // The name stops at its first zero, which may come before the stated length: 8 bytes holding
    // "Arial", a zero and two more bytes give 5 characters.
    name = RWCString(text, static_cast<std::size_t>(static_cast<const char*>(end) - text));
    return true;
}

}  // namespace

uint32_t symbolSetOfListCode(uint16_t code) {
    for (const CodeMapping& m : kCodeMappings)
        if (m.code == code) return m.symbolSet;
    return 0;
}

int massStorageDeviceState(GPrinterData* printer, uint32_t source) {
    // The bound also keeps the shift in range: the last source, 9, shifts by 18.
    if (source >= kMassStorageSourceCount) return kSourceUnset;
    return static_cast<int>((stateWord(printer) >> (source * kStateBits)) & kStateMask);
}

int setMassStorageDeviceState(GPrinterData* printer, uint32_t source, int state) {
    GOSFactory* factory = GOSFactory::instance();
    if (!factory || source >= kMassStorageSourceCount) return 0;
    const uint32_t shift = source * kStateBits;
    // Clears the source's two bits before setting them. With a word of 5, source 1 and state 2,
    // the mask leaves 1 and the new bits add 8, giving 9.
    uint32_t value = stateWord(printer) & ~(kStateMask << shift);
    value |= (static_cast<uint32_t>(state) & kStateMask) << shift;
    return factory->setPrinterDataDword(printer, RWWString(kDisabledMassStorageValue), value) == 1 ? 1 : 0;
}

int isMassStorageFontsEnabled(GPrinterData* printer) {
    GOSFactory* factory = GOSFactory::instance();
    return factory && factory->printerDataDword(printer, RWWString(kMassStorageFontsValue), 0) == 1 ? 1 : 0;
}

int setMassStorageFontsEnabled(GPrinterData* printer, int flag) {
    GOSFactory* factory = GOSFactory::instance();
    return factory && factory->setPrinterDataDword(printer, RWWString(kMassStorageFontsValue), flag == 1 ? 1 : 0) == 1
               ? 1
               : 0;
}

bool listFilePresent(GPrinterData* printer) {
    bool present = false;
    for (uint32_t n = 0; n < kFirstDimmSource && !present; ++n) present = namesFile(printer, n);
    if (!present) {
        // Read only when none of the first six sources names a file. State 3 has the disabled bit
        // too, so it rules a source out just as state 2 does.
        const uint32_t states = stateWord(printer);
        for (uint32_t n = kFirstDimmSource; n < kMassStorageSourceCount && !present; ++n)
            present = namesFile(printer, n) && !((states >> (n * kStateBits)) & kSourceDisabled);
    }
    return present;
}

int refreshMassStorageFontsFlag(GPrinterData* printer) {
    const bool present = listFilePresent(printer);
    // Nothing is written while the stored flag already agrees.
    if (present == (isMassStorageFontsEnabled(printer) == 1)) return 0;
    return setMassStorageFontsEnabled(printer, present ? 1 : 0) ? 1 : kFlagNotWritten;
}

}  // namespace fonts

using namespace fonts;

// --- The list file ------------------------------------------------------------------------

GFontListFile::GFontListFile(GPrinterData* printer, uint32_t source) : printer_(printer), source_(source) {
    path_ = pathValue(printer, source);
    GOSFactory* factory = GOSFactory::instance();
    // A null path stays null, which makes open answer 0.
    if (path_.isNull() || !factory) return;
    const char16_t separator = factory->pathSeparator();
    for (std::size_t i = 0; i < path_.length(); ++i)
        if (path_[i] == separator) return;
    RWWString folder;
    factory->driverFilePath(folder);
    folder += separator;
    folder += path_;
    path_ = folder;
}

GFontListFile::~GFontListFile() {
    close();
    runtime::free(bytes_);
}

uint32_t GFontListFile::listId() const {
    return source_ < kMassStorageSourceCount ? kMassStorageSources[source_].listId : 0;
}

void GFontListFile::close() {
    // A list file is only read: its close loses nothing.
    if (file_) (void)runtime::_close(file_);
    // Cleared so that a later close, from open or the destructor, does not close the same handle
    // twice.
    file_ = nullptr;
}

// Bytes from an earlier read stay held; only read replaces them.
int GFontListFile::open() {
    close();
    if (path_.isNull()) return 0;
    file_ = runtime::_wsopen(path_.data(), runtime::kOpenRead | runtime::kOpenBinary, runtime::kShareDenyWrite, 0);
    return file_ ? 1 : 0;
}

int GFontListFile::read() {
    // Dropped before any check, so every failure below leaves nothing held.
    runtime::free(bytes_);
    bytes_ = nullptr;
    size_ = 0;
    if (!file_) return 0;
    const int32_t length = runtime::_filelength(file_);
    // The signed comparison also turns away a negative length.
    if (length < static_cast<int32_t>(kListMinimumSize)) return 0;
    uint8_t header[kListHeaderSize];
    if (runtime::_lseek(file_, 0, runtime::kSeekSet) != 0 ||
        runtime::_read(file_, header, kListHeaderSize) != static_cast<int32_t>(kListHeaderSize))
        return 0;
    // The stated size is read and no more: it must lie within the file.
    const uint32_t stated = runtime::getLittleEndian32(header + kListTotalSizeAt);
    // The stated size sets the allocation, so it is bounded by the real length and by the 16 MB
    // limit. Bytes after the stated size are ignored.
    if (stated < kListMinimumSize || stated > static_cast<uint32_t>(length) || stated > kListLargestFile) return 0;
    auto* bytes = static_cast<uint8_t*>(runtime::malloc(stated));
    if (!bytes) return 0;
    uint32_t got = 0;
    // Goes back to the start, since the header read moved the position and the header belongs to
    // the held bytes.
    if (runtime::_lseek(file_, 0, runtime::kSeekSet) == 0) {
        while (got < stated) {
            // One call may deliver fewer bytes than asked for, so reading goes on until all are in
            // or a call brings none.
            const int32_t n = runtime::_read(file_, bytes + got, stated - got);
            if (n <= 0) break;
            got += static_cast<uint32_t>(n);
        }
    }
    if (got != stated) {
        runtime::free(bytes);
        return 0;
    }
    // Set only after a complete read: held bytes are at least kListMinimumSize long, which lets
    // stamp and buildList read the header without a check.
    bytes_ = bytes;
    size_ = stated;
    return 1;
}

uint32_t GFontListFile::stamp() const { return bytes_ ? runtime::getLittleEndian32(bytes_ + kListStampAt) : 0; }

// --- The list ----------------------------------------------------------------------------

GDeviceFontList* GMassStorageFontList::buildList() {
    if (!bytes_ && !read()) return nullptr;
    if (source_ >= kMassStorageSourceCount) return nullptr;
    const MassStorageSource& source = kMassStorageSources[source_];
    const uint8_t* b = bytes_;
    const uint32_t count = runtime::getLittleEndian32(b + kListCountAt);
    // The product is formed in 64 bits. In 32 bits a count of 0x40000000 times 4 would wrap to 0
    // and pass.
    if (!within(kListHeaderSize, uint64_t{count} * 4, size_)) return nullptr;

    auto* list = new GDeviceFontList(source.listId);
    if (!list) return nullptr;
    auto refuse = [&]() -> GDeviceFontList* {
        delete list;
        return nullptr;
    };
    uint32_t* sets = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = runtime::getLittleEndian32(b + kListHeaderSize + i * 4);
        // Covers all the fixed fields, so the single reads from the entry below need no check of
        // their own.
        if (!within(at, kListEntrySize, size_)) return refuse();
        const uint8_t* e = b + at;
        const uint8_t type = e[kTypeAt];
        const uint16_t codes = runtime::getLittleEndian16(e + kCodeCountAt);
        // Skipped before the names and codes are looked at, so damage there does not refuse the
        // file when the entry is hidden.
        if ((type & kTypeHidden) || codes == 0) continue;
        if (!within(uint64_t{at} + kCodesAt, uint64_t{codes} * 2, size_)) return refuse();

        RWCString face, select;
        if (!nameAt(b, size_, uint64_t{at} + runtime::getLittleEndian32(e + kNamePositionAt),
                    runtime::getLittleEndian16(e + kNameLengthAt), face) ||
            !nameAt(b, size_, uint64_t{at} + runtime::getLittleEndian32(e + kSelectPositionAt),
                    runtime::getLittleEndian16(e + kSelectLengthAt), select))
            return refuse();

        // The symbol sets in the file's order, and the primary one.
        sets = static_cast<uint32_t*>(runtime::malloc((std::size_t{codes} + 1) * sizeof(uint32_t)));
        if (!sets) return refuse();
        // The array has one slot more than there are codes, for the Unicode set that may be
        // appended.
        uint32_t setCount = 0;
        bool unicodeListed = false;
        for (uint32_t k = 0; k < codes; ++k) {
            const uint16_t code = runtime::getLittleEndian16(e + kCodesAt + k * 2);
            unicodeListed = unicodeListed || code == kUnicodeListCode;
            sets[setCount++] = symbolSetOfListCode(code);
        }
        // A single code gives the primary set. With several, it is Unicode unless the second maps
        // to set 3. Codes 51 and 52 give sets 9, 9 and an appended 16, primary 16; codes 51 and 5
        // give sets 9 and 3, primary 9.
        uint32_t primary = sets[0];
        if (codes > 1 && sets[1] != kSymbolSymbolSet) {
            primary = kUnicodeSymbolSet;
            if (!unicodeListed) sets[setCount++] = kUnicodeSymbolSet;
        }

        const uint8_t flags = e[kFlagsAt];
        int32_t format = kFixedSize;
        for (const TypeFormat& t : kTypeFormats)
            if ((type & kTypeMask) == t.type) format = t.format;
        const uint8_t cls = flags & kClassMask;
        // The class keeps its place in the high bits: flags 0x35 give 0x30, while 0x60 is out of
        // range and gives 0.
        const int32_t classNibble = cls >= kLowestClass && cls <= kHighestClass ? cls : 0;
        // A font of one size gets the marker whatever its flag bit says.
        const int32_t marker = format == kFixedSize || (flags & kFlagMarker) ? 1 : 0;
        // The flag bit moves the location only for DIMM sources; for the others the table's
        // location stands.
        const int32_t location =
            source_ >= kFirstDimmSource && (flags & kFlagMarkedDimm) ? kLocationMarkedDimm : source.location;
        const GDeviceFontDescription description(
            face, select, static_cast<int32_t>(primary), sets, setCount,
            static_cast<int16_t>(runtime::getLittleEndian16(e + kWeightAt)),
            runtime::getLittleEndian16(e + kItalicAt) != 0 ? 1 : 0, classNibble, marker, format,
            static_cast<int16_t>(runtime::getLittleEndian16(e + kHeightAt)), 0, location);
        // Freed before the checks below, so refuse has only the list to delete.
        runtime::free(sets);
        sets = nullptr;
        if (!description.isComplete() || !list->append(description)) return refuse();
    }
    // The caller can compare this stamp later, because it stays with the list after the file's
    // bytes are gone.
    list->setSourceStamp(stamp());
    return list;
}
