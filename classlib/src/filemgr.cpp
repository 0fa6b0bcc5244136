#include "classlib/filemgr.h"

#include "classlib/persist.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

constexpr uint32_t kFirstListBlock = 12;
constexpr uint32_t kLengthWord = 4;
constexpr uint32_t kMaxOffset = 0x7FFFFFFF;

uint32_t roundedBlock(uint32_t n) { return (n + kLengthWord + 3u) & ~3u; }

}  // namespace

RWFileManager::RWFileManager(const char* path, const char* mode, bool existing, Check check)
    : RWFile(path, mode) {
    if (!RWFile::isValid()) return;
    readOnly_ = mode && std::strcmp(mode, "rb") == 0;
    if (existing && Size() <= 0) {
        formatError_ = true;
        SetError();
        return;
    }
    if (Size() == 0 && !readOnly_) {
        // A new file: empty header and an empty first free-list block, which
        // go to the file with the first blocks (a failed write shows then).
        listBlocks_.push_back(kFirstListBlock);
        if (!writeHeader() || !writeFreeList()) fail("cannot write the header");
        return;
    }
    if (check && Size() > 0 && !check(*this)) {
        fail("damaged (its check does not match its bytes)");
        return;
    }
    if (!readHeader()) fail("damaged header or free list");
}

bool RWFileManager::fail(const char* what) {
    if (!formatError_) rwReportError(RWErrorKind::formatError, "file manager %s: %s", GetName(), what);
    formatError_ = true;
    SetError();
    return false;
}

bool RWFileManager::readHeader() {
    int32_t start = 0, end = 0;
    uint32_t listSize = 0;
    if (!SeekTo(0) || !Read(start) || !Read(end) || !Read(listSize)) return false;
    if (listSize != kFreeListSize && listSize != kOldFreeListSize) return false;
    oldForm_ = listSize == kOldFreeListSize;
    const int64_t size = Size();
    // Every block up to the end offset is in the file: a file that ends
    // before it was cut short.
    if (end < static_cast<int32_t>(kHeaderSize) || size < 0 || end > size) return false;
    if (start != kNilOffset && (start < static_cast<int32_t>(kHeaderSize + kLengthWord) || start >= end)) return false;
    start_ = start;
    end_ = end;

    // The chain of free-list blocks, each checked, never followed twice.
    uint32_t at = kFirstListBlock;
    const uint32_t cap = capacity();
    for (;;) {
        if (std::find(listBlocks_.begin(), listBlocks_.end(), at) != listBlocks_.end()) return false;
        if (listBlocks_.size() > static_cast<std::size_t>(end_) / listBlockSize() + 1) return false;
        listBlocks_.push_back(at);
        uint32_t magic = 0, used = 0;
        int32_t next = 0;
        std::vector<uint32_t> offsets(cap), lengths(cap);
        if (!SeekTo(at) || !Read(magic) || !Read(offsets.data(), cap) || !Read(lengths.data(), cap) || !Read(used) ||
            !Read(next))
            return false;
        if (magic != (oldForm_ ? kOldFreeListMagic : kFreeListMagic) || used > cap) return false;
        for (uint32_t i = 0; i < used; ++i) {
            const uint64_t o = offsets[i], l = lengths[i];
            if (o < kHeaderSize || o % 4 || l < kLengthWord || l % 4 || o + l > static_cast<uint64_t>(end_))
                return false;
            if (!free_.empty() && free_.back().offset + uint64_t(free_.back().length) > o) return false;
            free_.push_back(Free{offsets[i], lengths[i]});
        }
        if (next == kNilOffset) break;
        if (next < static_cast<int32_t>(kHeaderSize + kLengthWord) ||
            static_cast<uint64_t>(next) + listBlockSize() > static_cast<uint64_t>(end_))
            return false;
        at = static_cast<uint32_t>(next);
    }
    return true;
}

bool RWFileManager::writeHeader() {
    if (readOnly_) return false;
    return SeekTo(0) && Write(static_cast<int>(start_)) && Write(static_cast<int>(end_)) &&
           Write(static_cast<unsigned>(listBlockSize()));
}

bool RWFileManager::writeFreeList() {
    if (readOnly_) return false;
    const uint32_t cap = capacity();
    // Enough blocks for every entry; a new one comes from the end of the
    // file (never from the free list being written).
    while (listBlocks_.size() * cap < free_.size()) {
        RWoffset block = allocateAtEnd(roundedBlock(listBlockSize()));
        if (block == kNilOffset) return false;
        listBlocks_.push_back(static_cast<uint32_t>(block));
    }
    std::size_t k = 0;
    for (std::size_t b = 0; b < listBlocks_.size(); ++b) {
        std::vector<uint32_t> offsets(cap, 0), lengths(cap, 0);
        uint32_t used = 0;
        for (; used < cap && k < free_.size(); ++used, ++k) {
            offsets[used] = free_[k].offset;
            lengths[used] = free_[k].length;
        }
        const int32_t next = b + 1 < listBlocks_.size() ? static_cast<int32_t>(listBlocks_[b + 1]) : kNilOffset;
        if (!SeekTo(listBlocks_[b]) || !Write(oldForm_ ? kOldFreeListMagic : kFreeListMagic) ||
            !Write(offsets.data(), cap) || !Write(lengths.data(), cap) || !Write(used) || !Write(static_cast<int>(next)))
            return false;
    }
    return true;
}

RWFileManager::RWoffset RWFileManager::allocateAtEnd(uint32_t total) {
    if (static_cast<uint64_t>(end_) + total > kMaxOffset) return kNilOffset;
    const uint32_t block = static_cast<uint32_t>(end_);
    end_ = static_cast<RWoffset>(block + total);
    if (!SeekTo(block) || !Write(total) || !writeHeader()) return kNilOffset;
    // The whole block exists in the file, so a later read of it never runs
    // into the end.
    if (total > kLengthWord) {
        static const char zeros[256] = {};
        uint32_t left = total - kLengthWord;
        if (!SeekTo(block + kLengthWord)) return kNilOffset;
        while (left) {
            const uint32_t n = std::min<uint32_t>(left, sizeof zeros);
            if (!Write(zeros, n)) return kNilOffset;
            left -= n;
        }
    }
    return static_cast<RWoffset>(block + kLengthWord);
}

RWFileManager::RWoffset RWFileManager::allocate(uint32_t n) {
    if (!isValid() || readOnly_ || n > kMaxBlockSize) return kNilOffset;
    const uint32_t need = roundedBlock(n);
    // First fit; a remainder of at least one length word stays free.
    for (std::size_t i = 0; i < free_.size(); ++i) {
        Free& f = free_[i];
        if (f.length < need) continue;
        const uint32_t block = f.offset;
        uint32_t taken = need;
        if (f.length - need >= kLengthWord) {
            f.offset += need;
            f.length -= need;
            // The remainder is a block of its own on disk.
            if (!SeekTo(f.offset) || !Write(f.length)) return kNilOffset;
        } else {
            taken = f.length;
            free_.erase(free_.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (!SeekTo(block) || !Write(taken) || !writeFreeList()) return kNilOffset;
        return static_cast<RWoffset>(block + kLengthWord);
    }
    return allocateAtEnd(need);
}

RWFileManager::RWoffset RWFileManager::nextEndBlock() const {
    if (!isValid() || readOnly_ || !free_.empty()) return kNilOffset;
    if (static_cast<uint64_t>(end_) + kLengthWord > kMaxOffset) return kNilOffset;
    return static_cast<RWoffset>(end_ + kLengthWord);
}

RWFileManager::RWoffset RWFileManager::claimEndBlock(uint32_t n) {
    const RWoffset at = nextEndBlock();
    if (at == kNilOffset || n > kMaxBlockSize) return kNilOffset;
    const uint32_t total = roundedBlock(n);
    if (static_cast<uint64_t>(end_) + total > kMaxOffset) return kNilOffset;
    const uint32_t block = static_cast<uint32_t>(end_);
    // The padding is written so that the whole block exists in the file.
    static const char zeros[4] = {};
    const uint32_t padding = total - kLengthWord - n;
    if (padding && (!SeekTo(at + static_cast<RWoffset>(n)) || !Write(zeros, padding))) return kNilOffset;
    end_ = static_cast<RWoffset>(block + total);
    if (!SeekTo(block) || !Write(total) || !writeHeader()) return kNilOffset;
    return at;
}

int64_t RWFileManager::blockSize(RWoffset offset) {
    if (!isValid() || offset < static_cast<RWoffset>(kHeaderSize + kLengthWord) || offset >= end_ || offset % 4)
        return -1;
    uint32_t length = 0;
    if (!SeekTo(offset - kLengthWord) || !Read(length)) {
        ClearErr();
        return -1;
    }
    if (length < kLengthWord || length % 4 ||
        static_cast<uint64_t>(offset) - kLengthWord + length > static_cast<uint64_t>(end_))
        return -1;
    return static_cast<int64_t>(length) - kLengthWord;
}

bool RWFileManager::deallocate(RWoffset offset) {
    if (readOnly_) return false;
    const int64_t data = blockSize(offset);
    if (data < 0) return false;
    Free freed{static_cast<uint32_t>(offset) - kLengthWord, static_cast<uint32_t>(data) + kLengthWord};
    auto it = std::lower_bound(free_.begin(), free_.end(), freed.offset,
                               [](const Free& f, uint32_t o) { return f.offset < o; });
    // A block that overlaps a free one is no block in use.
    if (it != free_.end() && freed.offset + uint64_t(freed.length) > it->offset) return false;
    if (it != free_.begin() && std::prev(it)->offset + uint64_t(std::prev(it)->length) > freed.offset) return false;
    it = free_.insert(it, freed);
    // Merge with the neighbours.
    if (it + 1 != free_.end() && it->offset + it->length == (it + 1)->offset) {
        it->length += (it + 1)->length;
        free_.erase(it + 1);
    }
    if (it != free_.begin() && std::prev(it)->offset + std::prev(it)->length == it->offset) {
        std::prev(it)->length += it->length;
        it = free_.erase(it) - 1;
    }
    // Free space at the end of the file goes back to the end offset.
    if (it + 1 == free_.end() && it->offset + it->length == static_cast<uint32_t>(end_)) {
        end_ = static_cast<RWoffset>(it->offset);
        free_.erase(it);
        if (!writeHeader()) return false;
    } else if (!SeekTo(it->offset) || !Write(it->length)) {
        return false;
    }
    return writeFreeList();
}

bool RWFileManager::setStart(RWoffset offset) {
    if (!isValid()) return false;
    start_ = offset;
    return writeHeader();
}

// =========================================================================================
// Packs.

struct RWFilePack::File {
    std::string path;
    int64_t end = 0;       // first byte after the last extent ever placed
    uint32_t pages = 0;    // pages still named
    bool held = true;      // its writer has not let go
};

struct RWPackExtent {
    std::shared_ptr<RWFilePack::File> pack;
    int64_t base = -1;  // -1 while the page is empty and placed nowhere
    int64_t length = 0;
};

namespace {

// The largest pack: offsets stay far inside what the native routines take.
constexpr int64_t kMaxPackBytes = int64_t(1) << 46;

std::mutex g_packLock;
// Looked at without the lock first: most files opened are no pages.
std::atomic<std::size_t> g_packPageCount{0};
std::atomic<uint64_t> g_packRelocations{0};

// The pages by name. Once the registry is gone (the program's or the
// library's end), a file named later is a plain file: nothing looks into
// the destroyed map.
struct PackPages {
    std::unordered_map<std::string, std::shared_ptr<RWPackExtent>> byName;
    bool live = true;
    ~PackPages() {
        std::lock_guard<std::mutex> lock(g_packLock);
        live = false;
        g_packPageCount = 0;
    }
};
PackPages g_packPagesHolder;
auto& g_packPages = g_packPagesHolder.byName;

// Under the lock: whether the pack's file is to be deleted now.
bool packDone(const RWFilePack::File& file) { return !file.held && file.pages == 0; }

}  // namespace

std::shared_ptr<RWFilePack> RWFilePack::create(const std::string& path) {
    std::shared_ptr<File> file(new (std::nothrow) File);
    if (!file || path.empty()) return nullptr;
    file->path = path;
    RWFilePack* pack = new (std::nothrow) RWFilePack(file);
    if (!pack) return nullptr;
    return std::shared_ptr<RWFilePack>(pack);
}

RWFilePack::~RWFilePack() {
    bool remove = false;
    {
        std::lock_guard<std::mutex> lock(g_packLock);
        file_->held = false;
        remove = packDone(*file_);
    }
    // A pack file that cannot be removed is left to the spool folder's sweep.
    if (remove) (void)RWFile::Remove(file_->path.c_str());
}

bool RWFilePack::addPage(const std::string& name) {
    if (name.empty() || name == file_->path) return false;
    std::shared_ptr<RWPackExtent> extent(new (std::nothrow) RWPackExtent);
    if (!extent) return false;
    extent->pack = file_;
    std::lock_guard<std::mutex> lock(g_packLock);
    if (!g_packPagesHolder.live || !g_packPages.emplace(name, extent).second) return false;
    ++file_->pages;
    ++g_packPageCount;
    return true;
}

const std::string& RWFilePack::path() const { return file_->path; }

int64_t RWFilePack::bytes() const {
    std::lock_guard<std::mutex> lock(g_packLock);
    return file_->end;
}

uint32_t RWFilePack::pages() const {
    std::lock_guard<std::mutex> lock(g_packLock);
    return file_->pages;
}

uint64_t RWFilePack::relocations() { return g_packRelocations.load(); }

std::size_t RWFilePack::livePages() { return g_packPageCount.load(); }

namespace rwpack {

std::shared_ptr<RWPackExtent> find(const char* name) {
    if (!name || g_packPageCount.load() == 0) return nullptr;
    std::lock_guard<std::mutex> lock(g_packLock);
    if (!g_packPagesHolder.live) return nullptr;
    const auto found = g_packPages.find(name);
    return found == g_packPages.end() ? nullptr : found->second;
}

std::string packPath(const RWPackExtent& extent) { return extent.pack->path; }

void placement(const RWPackExtent& extent, int64_t& base, int64_t& length) {
    std::lock_guard<std::mutex> lock(g_packLock);
    base = extent.base;
    length = extent.length;
}

void empty(RWPackExtent& extent) {
    std::lock_guard<std::mutex> lock(g_packLock);
    // An empty page ending the pack gives its room back.
    if (extent.base >= 0 && extent.base + extent.length == extent.pack->end) extent.pack->end = extent.base;
    extent.base = -1;
    extent.length = 0;
}

bool grow(RWPackExtent& extent, int64_t length, int64_t& base, int64_t& copyFrom, int64_t& copyLength) {
    std::lock_guard<std::mutex> lock(g_packLock);
    RWFilePack::File& pack = *extent.pack;
    copyFrom = -1;
    copyLength = 0;
    if (length <= extent.length) {
        base = extent.base;
        return true;
    }
    const bool endsPack = extent.base >= 0 && extent.base + extent.length == pack.end;
    const int64_t at = endsPack ? extent.base : pack.end;
    if (length > kMaxPackBytes || at > kMaxPackBytes - length) return false;
    if (!endsPack && extent.length > 0) {
        // Another page lies behind this one: the page moves to the end.
        copyFrom = extent.base;
        copyLength = extent.length;
        ++g_packRelocations;
    }
    extent.base = at;
    extent.length = length;
    pack.end = at + length;
    base = at;
    return true;
}

bool remove(const char* name, bool& handled) {
    handled = false;
    if (!name || g_packPageCount.load() == 0) return false;
    std::string packFile;
    {
        std::lock_guard<std::mutex> lock(g_packLock);
        if (!g_packPagesHolder.live) return false;
        const auto found = g_packPages.find(name);
        if (found == g_packPages.end()) return false;
        handled = true;
        std::shared_ptr<RWFilePack::File> pack = found->second->pack;
        g_packPages.erase(found);
        --g_packPageCount;
        --pack->pages;
        if (!packDone(*pack)) return true;
        packFile = pack->path;
    }
    return RWFile::Remove(packFile.c_str());
}

std::vector<std::string> pageNames() {
    std::lock_guard<std::mutex> lock(g_packLock);
    std::vector<std::string> names;
    if (!g_packPagesHolder.live) return names;
    for (const auto& entry : g_packPages) names.push_back(entry.first);
    return names;
}

}  // namespace rwpack
