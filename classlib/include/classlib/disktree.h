// RWBTreeOnDisk: a B-tree index kept in the blocks of an RWFileManager,
// mapping keys of at most 16 bytes to 32-bit values (file offsets).
//
// Information record (40 bytes, the heap file's first block): root node
// offset (-1 = empty tree), -1, version 512, number of keys, key length 16,
// half order 10, minimum fill 10, -1, a reserved word, flags (bit 0 clear:
// keys compare as C strings).
// Node (488 bytes): number of keys (u32), 21 child offsets (-1 = none),
// 20 values, 20 keys of 16 bytes, keys ascending. A node other than the
// root holds between 10 and 20 keys.
//
// The file is untrusted: a node with more keys than fit, a child offset that
// names no block, or a descent deeper than any real tree is a format error
// (the walk stops; the heap file's error flag is set).
#pragma once

#include "classlib/filemgr.h"

#include <cstdint>
#include <list>
#include <vector>

class RWBTreeOnDisk {
public:
    using RWoffset = RWFileManager::RWoffset;
    static constexpr uint32_t kKeyLength = 16;
    static constexpr uint32_t kHalfOrder = 10;
    static constexpr uint32_t kOrder = 2 * kHalfOrder;
    static constexpr uint32_t kMinFill = 10;
    static constexpr uint32_t kVersion = 512;
    static constexpr uint32_t kInfoSize = 40;
    static constexpr uint32_t kNodeSize = 4 + 4 * (kOrder + 1) + 4 * kOrder + kKeyLength * kOrder;  // 488
    static constexpr uint32_t kCacheNodes = 10;
    // Deeper than any tree of 2^31 keys can be: a longer descent is a loop.
    static constexpr int kMaxDepth = 16;

    // Compares two keys of at most kKeyLength bytes (<0, 0, >0).
    using Compare = int (*)(const char* a, const char* b, std::size_t length);
    static int compareStrings(const char* a, const char* b, std::size_t length);

    // Opens the index whose information record is at the file's start
    // offset, or makes a new one as the file's first block.
    explicit RWBTreeOnDisk(RWFileManager& file, unsigned cacheNodes = kCacheNodes);
    // Writes the information record back (not for a read-only file).
    ~RWBTreeOnDisk();
    RWBTreeOnDisk(const RWBTreeOnDisk&) = delete;
    RWBTreeOnDisk& operator=(const RWBTreeOnDisk&) = delete;

    bool isValid() const { return valid_ && file_.isValid(); }
    void setComparison(Compare compare) { compare_ = compare ? compare : &compareStrings; }

    // Adds the key; false when it is already there (nothing changes) or on
    // a file error.
    [[nodiscard]] bool insertKeyAndValue(const char* key, RWoffset value);
    // The value of the key; false when absent.
    [[nodiscard]] bool findValue(const char* key, RWoffset& value);
    // Takes the key out; false when absent.
    [[nodiscard]] bool remove(const char* key, RWoffset* value = nullptr);
    // Removes every key and frees every node.
    [[nodiscard]] bool clear();
    uint32_t entries() const { return keys_; }
    // Levels of the tree (0 when empty; for tests).
    int height();
    // Writes the information record and flushes.
    [[nodiscard]] bool flush();

private:
    struct Node {
        RWoffset at = -1;
        uint32_t count = 0;
        RWoffset children[kOrder + 2];
        RWoffset values[kOrder + 1];
        char keys[kOrder + 1][kKeyLength];
        bool leaf() const { return children[0] == -1; }
        Node();
    };
    struct Split {
        bool happened = false;
        char key[kKeyLength];
        RWoffset value = -1;
        RWoffset right = -1;
    };
    [[nodiscard]] bool readNode(RWoffset at, Node& node);
    [[nodiscard]] bool writeNode(const Node& node);
    RWoffset newNode();
    void freeNode(RWoffset at);
    bool bad();
    // position of the first key >= key; found says whether it is equal.
    uint32_t position(const Node& node, const char* key, bool& found) const;
    [[nodiscard]] int insertInto(RWoffset at, const char* key, RWoffset value, Split& split, int depth);
    [[nodiscard]] int removeFrom(RWoffset at, const char* key, RWoffset* value, int depth);
    [[nodiscard]] bool takeLast(RWoffset at, char* key, RWoffset& value, int depth);
    [[nodiscard]] bool fixChild(Node& parent, uint32_t i);
    [[nodiscard]] bool freeAll(RWoffset at, int depth);
    [[nodiscard]] bool writeInfo();

    RWFileManager& file_;
    Compare compare_ = &compareStrings;
    bool valid_ = false;
    RWoffset info_ = -1;
    RWoffset root_ = -1;
    uint32_t keys_ = 0;
    std::list<Node> cache_;  // most recent first
    unsigned cacheNodes_;
};
