// RWFileManager: a heap file over an RWFile. Blocks of the file are handed
// out and taken back; freed space is kept in a chain of free-list blocks and
// reused by later allocations.
//
// File layout (little-endian):
//   0   start offset   i32  first block ever allocated, -1 while none
//   4   end offset     i32  first byte after the last block in use (280 new)
//   8   free-list size u32  268 (92: the older ten-entry form, also read)
//   12  first free-list block
//   280 blocks
// Free-list block: magic (0x1235 in a 32-bit slot; 0x1234 in the older form),
// the block offsets (ascending), the block lengths, the number of entries in
// use and the offset of the next free-list block (-1 = none).
// Block: a u32 length word (the whole block's size) then the data; n bytes
// take n + 4 rounded up to a multiple of 4, and the offset handed out points
// just after the length word.
//
// The file is untrusted: the header, every free-list block and every block
// length are checked before use, and a chain that loops or leaves the file is
// a format error (reported to the library's error handler; the file's error
// flag is set and the manager answers failures from then on).
#pragma once

#include "classlib/rwfile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RWFileManager : public RWFile {
public:
    using RWoffset = int32_t;
    static constexpr RWoffset kNilOffset = -1;
    static constexpr uint32_t kHeaderSize = 280;
    static constexpr uint32_t kFreeListSize = 268;
    static constexpr uint32_t kOldFreeListSize = 92;
    static constexpr uint32_t kFreeListMagic = 0x1235;
    static constexpr uint32_t kOldFreeListMagic = 0x1234;
    static constexpr uint32_t kFreeListEntries = 32;
    static constexpr uint32_t kOldFreeListEntries = 10;
    // Largest block the manager hands out.
    static constexpr uint32_t kMaxBlockSize = 0x40000000;

    // Opens an existing file "rb+" (or as `mode` says) and reads its header,
    // or creates a missing one "wb+" with a fresh header. `existing`: the
    // file must hold a heap already; an empty one is left as it is and the
    // manager is not valid (the file is open: Size() tells it was empty).
    // `check`: a file that holds anything is first handed to it, before
    // any of its bytes is read here; false makes it a format error (an
    // owner that seals its files checks the seal so, on the open file).
    using Check = bool (*)(RWFile& file);
    explicit RWFileManager(const char* path, const char* mode = nullptr, bool existing = false,
                           Check check = nullptr);

    // Open with a sound header and free list.
    bool isValid() const { return RWFile::isValid() && !formatError_; }
    bool formatError() const { return formatError_; }
    bool readOnly() const { return readOnly_; }

    // A block for n bytes: the offset after its length word, or kNilOffset.
    [[nodiscard]] RWoffset allocate(uint32_t n);
    // Where a block taken from the end of the file would hold its data, so
    // that a caller can write data of unknown length first and take it as
    // a block after (claimEndBlock); kNilOffset while a free block might be
    // taken instead (allocate then) or the file cannot grow.
    RWoffset nextEndBlock() const;
    // Takes the n bytes written at nextEndBlock() as a block: its length
    // word, the padding to a whole block and the header are written, the
    // bytes stay. The offset (nextEndBlock() as it was), or kNilOffset.
    [[nodiscard]] RWoffset claimEndBlock(uint32_t n);
    // Gives a block back; false for an offset that names no block.
    [[nodiscard]] bool deallocate(RWoffset offset);
    // Data bytes of the block at the offset (length word minus 4), or -1
    // when the offset names no block.
    int64_t blockSize(RWoffset offset);

    RWoffset start() const { return start_; }
    RWoffset endData() const { return end_; }
    // Sets the start offset (the first block's owner records itself here).
    [[nodiscard]] bool setStart(RWoffset offset);

    // Number of free blocks and free-list blocks (for tests).
    std::size_t freeEntries() const { return free_.size(); }
    std::size_t freeListBlocks() const { return listBlocks_.size(); }

private:
    struct Free {
        uint32_t offset;  // of the length word
        uint32_t length;
    };
    [[nodiscard]] bool readHeader();
    [[nodiscard]] bool writeHeader();
    [[nodiscard]] bool writeFreeList();
    bool fail(const char* what);
    uint32_t capacity() const { return oldForm_ ? kOldFreeListEntries : kFreeListEntries; }
    uint32_t listBlockSize() const { return oldForm_ ? kOldFreeListSize : kFreeListSize; }
    RWoffset allocateAtEnd(uint32_t total);

    RWoffset start_ = kNilOffset;
    RWoffset end_ = static_cast<RWoffset>(kHeaderSize);
    bool oldForm_ = false;
    bool formatError_ = false;
    bool readOnly_ = false;
    std::vector<Free> free_;            // ascending, not overlapping
    std::vector<uint32_t> listBlocks_;  // file offsets of the free-list blocks, first at 12
};

// --- Packs ------------------------------------------------------------------------------
//
// A pack holds many small files (the pages a long job spools) as extents of
// one file, so that a job makes and deletes one file for many pages rather
// than one a page. Each page has a name of its own, under which RWFile opens
// it (its bytes are its extent's: offsets start at 0 at the extent's base,
// its size is the extent's length, and nothing before or after the extent
// is ever read or written through it), RWFile::Exists finds it and
// RWFile::Remove deletes it. The extents are known only to this process
// (nothing of them is stored in the pack), so nothing read from the pack
// decides where a page lies: a page whose extent is no longer wholly in the
// file (the pack cut short) is opened as the bytes that are there, and a
// reader that checks its file (a seal) refuses it.
//
// A page grows at the pack's end when it ends the pack; a page that must
// grow after another was put behind it is copied to the pack's end first
// (its old bytes stay unused in the pack until it goes). The pack file is
// deleted when its last page goes and its writer let go of it (the
// RWFilePack below), never page by page.
struct RWPackExtent;

class RWFilePack {
public:
    // Takes the file at `path` (there and empty: its name reserved by
    // creating it) as a new pack held by the object answered; null when
    // no memory is left.
    static std::shared_ptr<RWFilePack> create(const std::string& path);
    // The writer lets go: the file is deleted here when no page is left in
    // it, else with its last page.
    ~RWFilePack();
    RWFilePack(const RWFilePack&) = delete;
    RWFilePack& operator=(const RWFilePack&) = delete;

    // Makes `name` a new, empty page of the pack; false when the name is a
    // page already or no memory is left.
    [[nodiscard]] bool addPage(const std::string& name);
    const std::string& path() const;
    // The pack's end: where a new page would begin.
    int64_t bytes() const;
    // Pages still in the pack.
    uint32_t pages() const;

    // Pages copied to a pack's end to grow, by any pack (for tests).
    static uint64_t relocations();
    // Pages of every pack (for tests).
    static std::size_t livePages();

    struct File;

private:
    explicit RWFilePack(std::shared_ptr<File> file) : file_(std::move(file)) {}
    std::shared_ptr<File> file_;
};

namespace rwpack {
// The page of that name, or null (RWFile opens a page through it).
std::shared_ptr<RWPackExtent> find(const char* name);
// The pack file a page lies in, its base and length now.
std::string packPath(const RWPackExtent& extent);
void placement(const RWPackExtent& extent, int64_t& base, int64_t& length);
// Empties the page (its bytes so far stay unused in the pack).
void empty(RWPackExtent& extent);
// Makes room for `length` bytes of the page: in place when it ends the
// pack (or is empty and may start at its end), else at the pack's end,
// where `copyFrom` (else -1) is the old base whose `copyLength` bytes the
// caller copies to the new `base`. False when the pack would pass its
// largest size.
bool grow(RWPackExtent& extent, int64_t length, int64_t& base, int64_t& copyFrom, int64_t& copyLength);
// Deletes the page of that name: `handled` is false when no page has it
// (a plain file then). The pack goes with its last page once its writer
// let go.
bool remove(const char* name, bool& handled);
// The names of every page of every pack (for tests).
std::vector<std::string> pageNames();
}  // namespace rwpack
