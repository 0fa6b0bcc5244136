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
    RWoffset allocate(uint32_t n);
    // Where a block taken from the end of the file would hold its data, so
    // that a caller can write data of unknown length first and take it as
    // a block after (claimEndBlock); kNilOffset while a free block might be
    // taken instead (allocate then) or the file cannot grow.
    RWoffset nextEndBlock() const;
    // Takes the n bytes written at nextEndBlock() as a block: its length
    // word, the padding to a whole block and the header are written, the
    // bytes stay. The offset (nextEndBlock() as it was), or kNilOffset.
    RWoffset claimEndBlock(uint32_t n);
    // Gives a block back; false for an offset that names no block.
    bool deallocate(RWoffset offset);
    // Data bytes of the block at the offset (length word minus 4), or -1
    // when the offset names no block.
    int64_t blockSize(RWoffset offset);

    RWoffset start() const { return start_; }
    RWoffset endData() const { return end_; }
    // Sets the start offset (the first block's owner records itself here).
    bool setStart(RWoffset offset);

    // Number of free blocks and free-list blocks (for tests).
    std::size_t freeEntries() const { return free_.size(); }
    std::size_t freeListBlocks() const { return listBlocks_.size(); }

private:
    struct Free {
        uint32_t offset;  // of the length word
        uint32_t length;
    };
    bool readHeader();
    bool writeHeader();
    bool writeFreeList();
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
