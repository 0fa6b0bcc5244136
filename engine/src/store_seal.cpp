// The seal of a printer's stored files (layout in engine/testing.h): the
// bytes of a file end in a check of every byte before it, so a file changed
// on the disk (one bit of a stored command text, of a value or of the
// DEVMODE) is refused instead of read as a value that still makes sense.
#include "store_seal.h"

#include "engine/testing.h"

#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr char kBinaryMagic[4] = {'Q', 'V', 'S', 'L'};
// The binary seal of a printer's identity: the identity, then this mark
// and the crc of the bytes and the identity.
constexpr char kTiedMagic[4] = {'Q', 'V', 'S', 'T'};
constexpr size_t kBinaryTrailer = 8;
constexpr size_t kTiedTrailer = kStoreIdentityBytes + kBinaryTrailer;
// "seal=" + 8 hex digits + "\n"; with an identity, " printer=" and its 32
// hex digits before the line's end.
constexpr char kTextMark[] = "seal=";
constexpr size_t kTextMarkLength = sizeof kTextMark - 1;
constexpr size_t kTextTrailer = kTextMarkLength + 8 + 1;
constexpr char kIdentityMark[] = " printer=";
constexpr size_t kIdentityMarkLength = sizeof kIdentityMark - 1;
constexpr size_t kTiedTextTrailer = kTextTrailer + kIdentityMarkLength + 2 * kStoreIdentityBytes;
static_assert(kTiedTextTrailer <= kLargestSeal && kTiedTrailer <= kLargestSeal);
// The largest stored file the engine checks (a data file of many font
// lists stays far below it).
constexpr size_t kLargestStoredFile = 256u * 1024 * 1024;

uint32_t crcOf(uint32_t sum, const uint8_t* data, size_t size) {
    while (size > 0) {
        const uInt n = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        sum = static_cast<uint32_t>(crc32(sum, data, n));
        data += n;
        size -= n;
    }
    return sum;
}

// The crc a seal holds: of the bytes, then of the identity it names.
uint32_t sealCrc(const uint8_t* data, size_t size, const std::string& identity) {
    const uint32_t sum = crcOf(static_cast<uint32_t>(crc32(0L, Z_NULL, 0)), data, size);
    return crcOf(sum, reinterpret_cast<const uint8_t*>(identity.data()), identity.size());
}

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads `digits` lowercase hex digits; false for any other character.
bool readHex(const uint8_t* text, size_t digits, uint64_t& value) {
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = hexValue(static_cast<char>(text[i]));
        if (digit < 0) return false;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

// Whether the text seal's line of `trailer` bytes ends the file: it starts
// a line of its own.
bool textSealAt(const uint8_t* data, size_t size, size_t trailer) {
    return size >= trailer && data[size - 1] == '\n' &&
           std::memcmp(data + size - trailer, kTextMark, kTextMarkLength) == 0 &&
           (size == trailer || data[size - trailer - 1] == '\n');
}

}  // namespace

size_t qveng_sealed_length(const void* bytes, size_t size, StoreSeal& state, std::string* identity) {
    const auto* data = static_cast<const uint8_t*>(bytes);
    state = StoreSeal::Unsealed;
    if (identity) identity->clear();
    auto judge = [&](size_t length, uint32_t stored, std::string tie) {
        state = stored == sealCrc(data, length, tie) ? StoreSeal::Sealed : StoreSeal::Damaged;
        if (identity && state == StoreSeal::Sealed) *identity = std::move(tie);
        return length;
    };
    if (size >= kTiedTrailer && std::memcmp(data + size - kBinaryTrailer, kTiedMagic, 4) == 0) {
        const size_t length = size - kTiedTrailer;
        return judge(length, get32(data + size - 4),
                     std::string(reinterpret_cast<const char*>(data + length), kStoreIdentityBytes));
    }
    if (size >= kBinaryTrailer && std::memcmp(data + size - kBinaryTrailer, kBinaryMagic, 4) == 0)
        return judge(size - kBinaryTrailer, get32(data + size - 4), std::string());
    if (textSealAt(data, size, kTiedTextTrailer) &&
        std::memcmp(data + size - kTiedTextTrailer + kTextMarkLength + 8, kIdentityMark, kIdentityMarkLength) == 0) {
        const size_t length = size - kTiedTextTrailer;
        const uint8_t* line = data + length + kTextMarkLength;
        uint64_t stored = 0;
        std::string tie;
        bool readable = readHex(line, 8, stored);
        for (size_t i = 0; readable && i < kStoreIdentityBytes; ++i) {
            uint64_t byte = 0;
            readable = readHex(line + 8 + kIdentityMarkLength + 2 * i, 2, byte);
            tie += static_cast<char>(byte);
        }
        if (!readable) {
            state = StoreSeal::Damaged;
            return length;
        }
        return judge(length, static_cast<uint32_t>(stored), std::move(tie));
    }
    if (textSealAt(data, size, kTextTrailer)) {
        const size_t length = size - kTextTrailer;
        uint64_t stored = 0;
        if (!readHex(data + length + kTextMarkLength, 8, stored)) {
            state = StoreSeal::Damaged;
            return length;
        }
        return judge(length, static_cast<uint32_t>(stored), std::string());
    }
    return size;
}

std::string qveng_seal_of(const void* bytes, size_t size, bool text, const std::string& identity) {
    const uint32_t crc = sealCrc(static_cast<const uint8_t*>(bytes), size, identity);
    if (text) {
        char line[kTiedTextTrailer + 1];
        std::snprintf(line, sizeof line, "%s%08x", kTextMark, static_cast<unsigned>(crc));
        std::string seal = line;
        if (!identity.empty()) {
            seal += kIdentityMark;
            for (const char c : identity) {
                std::snprintf(line, sizeof line, "%02x", static_cast<unsigned>(static_cast<uint8_t>(c)));
                seal += line;
            }
        }
        return seal + "\n";
    }
    std::string trailer = identity;
    trailer.append(identity.empty() ? kBinaryMagic : kTiedMagic, 4);
    for (int i = 0; i < 4; ++i) trailer += static_cast<char>(crc >> (8 * i));
    return trailer;
}

bool qveng_write_sealed_file(const std::string& path, const void* data, size_t size, bool text,
                             const std::string& identity) {
    std::string bytes(static_cast<const char*>(data), size);
    bytes += qveng_seal_of(data, size, text, identity);
    return qveng_replace_file(path, bytes.data(), bytes.size());
}

namespace {
std::atomic<bool> g_descriptorShortage{false};
}  // namespace

void qveng_note_open_failure(int error) {
    if (error == EMFILE || error == ENFILE) g_descriptorShortage = true;
}

extern "C" int QVEng_DescriptorShortage(void) { return g_descriptorShortage ? 1 : 0; }

extern "C" void QVEng_ClearDescriptorShortage(void) { g_descriptorShortage = false; }

StoredRead qveng_read_stored_file(const std::string& path, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        qveng_note_open_failure(errno);
        // A socket cannot be opened at all.
        return errno == ENOENT ? StoredRead::Missing : errno == ENXIO ? StoredRead::NotRegular : StoredRead::Failed;
    }
    struct Closer {
        int fd;
        ~Closer() {
            const int saved = errno;
            ::close(fd);
            errno = saved;
        }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return StoredRead::Failed;
    if (!S_ISREG(st.st_mode)) return StoredRead::NotRegular;
    const size_t most = limit > SIZE_MAX - kLargestSeal ? SIZE_MAX : limit + kLargestSeal;
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > most) return StoredRead::TooLarge;
    try {
        // One byte more than the file said: a file that grew meanwhile is
        // seen to.
        out.resize(static_cast<size_t>(st.st_size) + 1);
        size_t used = 0;
        for (;;) {
            if (used == out.size()) {
                if (out.size() > most) return StoredRead::TooLarge;
                out.resize(std::min(most + 1, out.size() * 2));
            }
            const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return StoredRead::Failed;
            if (n == 0) break;
            used += static_cast<size_t>(n);
        }
        if (used > most) return StoredRead::TooLarge;
        out.resize(used);
    } catch (const std::bad_alloc&) {
        out.clear();
        errno = ENOMEM;
        return StoredRead::Failed;
    }
    return StoredRead::Read;
}

namespace {

// The state QVEng_CheckStoredFile answers for a file read (or not).
int storedState(StoredRead read, const std::vector<uint8_t>& bytes, std::string* identity) {
    switch (read) {
    case StoredRead::Missing: return QVENG_STORED_MISSING;
    case StoredRead::NotRegular: return QVENG_STORED_NOT_FILE;
    case StoredRead::TooLarge: return QVENG_STORED_TOO_LARGE;
    case StoredRead::Failed: return QVENG_STORED_DAMAGED;
    case StoredRead::Read: break;
    }
    StoreSeal state;
    qveng_sealed_length(bytes.data(), bytes.size(), state, identity);
    switch (state) {
    case StoreSeal::Sealed: return QVENG_STORED_SEALED;
    case StoreSeal::Unsealed: return QVENG_STORED_UNSEALED;
    default: return QVENG_STORED_DAMAGED;
    }
}

}  // namespace

std::string qveng_identity_text(const std::string& identity) {
    std::string text;
    char digits[3];
    for (const char c : identity) {
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(static_cast<uint8_t>(c)));
        text += digits;
    }
    return text;
}

extern "C" int QVEng_CheckStoredFile(const char* path) {
    if (!path) return QVENG_STORED_DAMAGED;
    std::vector<uint8_t> bytes;
    return storedState(qveng_read_stored_file(path, kLargestStoredFile, bytes), bytes, nullptr);
}

int QVEng_ReadStoredFile(const char* path, size_t limit, std::string& bytes, std::string& identity) {
    bytes.clear();
    identity.clear();
    if (!path) return QVENG_STORED_DAMAGED;
    std::vector<uint8_t> read;
    std::string tie;
    const int state = storedState(qveng_read_stored_file(path, limit, read), read, &tie);
    if (state != QVENG_STORED_SEALED && state != QVENG_STORED_UNSEALED) return state;
    StoreSeal seal;
    const size_t length = qveng_sealed_length(read.data(), read.size(), seal);
    // The seal's room is not the file's: its bytes alone keep to the limit.
    if (length > limit) return QVENG_STORED_TOO_LARGE;
    bytes.assign(reinterpret_cast<const char*>(read.data()), length);
    identity = qveng_identity_text(tie);
    return state;
}

extern "C" int QVEng_SealStoredFile(const char* path, int text) {
    if (!path) return 0;
    std::vector<uint8_t> bytes;
    if (qveng_read_stored_file(path, kLargestStoredFile, bytes) != StoredRead::Read) return 0;
    StoreSeal state;
    qveng_sealed_length(bytes.data(), bytes.size(), state);
    if (state == StoreSeal::Sealed) return 1;
    return qveng_write_sealed_file(path, bytes.data(), bytes.size(), text != 0) ? 1 : 0;
}

extern "C" int QVEng_TieStoredFile(HANDLE hPrinter, const char* path, int text) {
    std::string identity;
    if (!path || !qveng_printer_identity(hPrinter, identity) || identity.empty()) return 0;
    std::vector<uint8_t> bytes;
    if (qveng_read_stored_file(path, kLargestStoredFile, bytes) != StoredRead::Read) return 0;
    StoreSeal state;
    const size_t length = qveng_sealed_length(bytes.data(), bytes.size(), state);
    // A damaged file is not given a seal that would make it look whole.
    if (state == StoreSeal::Damaged) return 0;
    return qveng_write_sealed_file(path, bytes.data(), length, text != 0, identity) ? 1 : 0;
}
