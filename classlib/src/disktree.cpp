/*
 * Keeps a B-tree of fixed-length keys with offset values inside a managed file. An information
 * block, found through the file's start offset, holds the root, the key count and the layout
 * constants. Searches and changes walk down from root_ on copies of nodes, which readNode fills
 * from the cache or the file, and a change to a copy takes effect only through writeNode. Splits
 * and refills travel back up the recursion, so the root grows or shrinks last, and a successful
 * change ends by rewriting the information block. Damage found on the way goes through bad, which
 * invalidates the index.
 */
#include "classlib/disktree.h"

#include "classlib/persist.h"

#include <cstring>

namespace {

constexpr int32_t kNone = -1;
constexpr uint32_t kStringKeysFlag = 0;

// Pads with zero bytes, so keys compare and store at a fixed width. Longer keys are cut: two that
// agree in their first kKeyLength bytes are the same key. A key of full length has no terminator.
void copyKey(char* to, const char* from) {
    std::memset(to, 0, RWBTreeOnDisk::kKeyLength);
    std::size_t n = strnlen(from, RWBTreeOnDisk::kKeyLength);
    std::memcpy(to, from, n);
}

}  // namespace

RWBTreeOnDisk::Node::Node() {
    for (auto& c : children) c = kNone;
    for (auto& v : values) v = kNone;
    std::memset(keys, 0, sizeof keys);
}

// The length bound matters because a key that fills its slot has no terminating zero.
int RWBTreeOnDisk::compareStrings(const char* a, const char* b, std::size_t length) {
    return std::strncmp(a, b, length);
}

RWBTreeOnDisk::RWBTreeOnDisk(RWFileManager& file, unsigned cacheNodes) : file_(file), cacheNodes_(cacheNodes) {
    if (!file_.isValid()) return;
    // A file without a start offset has no index yet. One is created unless the file is read-only,
    // in which case the index stays invalid.
    if (file_.start() == RWFileManager::kNilOffset) {
        if (file_.readOnly()) return;
        info_ = file_.allocate(kInfoSize);
        if (info_ == RWFileManager::kNilOffset || !file_.setStart(info_)) return;
        valid_ = writeInfo();
        return;
    }
    info_ = file_.start();
    if (file_.blockSize(info_) < static_cast<int64_t>(kInfoSize)) {
        bad();
        return;
    }
    int32_t root = 0, minus1 = 0, keys = 0;
    uint32_t version = 0, keyLength = 0, half = 0, fill = 0;
    if (!file_.SeekTo(info_) || !file_.Read(root) || !file_.Read(minus1) || !file_.Read(version) ||
        !file_.Read(keys) || !file_.Read(keyLength) || !file_.Read(half) || !file_.Read(fill)) {
        bad();
        return;
    }
    // Node blocks are laid out by these constants, so an index stored with other values cannot be
    // read. A root of kNone is valid and means an empty tree.
    if (version != kVersion || keyLength != kKeyLength || half != kHalfOrder || fill != kMinFill || keys < 0 ||
        (root != kNone && file_.blockSize(root) < static_cast<int64_t>(kNodeSize))) {
        bad();
        return;
    }
    root_ = root;
    keys_ = static_cast<uint32_t>(keys);
    valid_ = true;
}

RWBTreeOnDisk::~RWBTreeOnDisk() {
    // Every change wrote the information block already: an index only read
    // writes nothing.
    // Nobody is left to tell of a failure here; the file's own close flushes
    // again and its owner reads the error there.
    if (valid_ && !file_.readOnly()) (void)file_.Flush();
}

// Returns false so that a failing check can report the damage and leave in one statement.
bool RWBTreeOnDisk::bad() {
    rwReportError(RWErrorKind::formatError, "disk index in %s is damaged", file_.GetName());
    file_.SetError();
    valid_ = false;
    return false;
}

// The order of fields must match the reads in the constructor, which take the first seven: root, a
// filler, version, key count, key length, half order and minimum fill.
bool RWBTreeOnDisk::writeInfo() {
    if (info_ == kNone || file_.readOnly()) return false;
    return file_.SeekTo(info_) && file_.Write(static_cast<int>(root_)) && file_.Write(kNone) &&
           file_.Write(kVersion) && file_.Write(static_cast<int>(keys_)) && file_.Write(kKeyLength) &&
           file_.Write(kHalfOrder) && file_.Write(kMinFill) && file_.Write(kNone) && file_.Write(0u) &&
           file_.Write(kStringKeysFlag);
}

bool RWBTreeOnDisk::flush() { return isValid() && writeInfo() && file_.Flush(); }

bool RWBTreeOnDisk::readNode(RWoffset at, Node& node) {
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->at == at) {
            node = *it;
            // Moves the hit to the front; the back of the list is the least recently used node and
            // is the one dropped when the cache is full.
            cache_.splice(cache_.begin(), cache_, it);
            return true;
        }
    }
    if (file_.blockSize(at) < static_cast<int64_t>(kNodeSize)) return bad();
    node = Node();
    node.at = at;
    uint32_t count = 0;
    int32_t children[kOrder + 1];
    int32_t values[kOrder];
    if (!file_.SeekTo(at) || !file_.Read(count) || !file_.Read(children, kOrder + 1) || !file_.Read(values, kOrder) ||
        !file_.Read(&node.keys[0][0], kKeyLength * kOrder))
        return bad();
    // Checked before count is used as an index into the node's arrays.
    if (count > kOrder) return bad();
    node.count = count;
    for (uint32_t i = 0; i <= kOrder; ++i) node.children[i] = children[i];
    for (uint32_t i = 0; i < kOrder; ++i) node.values[i] = values[i];
    // An inner node has a child on each side of every key.
    if (!node.leaf())
        for (uint32_t i = 0; i <= count; ++i)
            if (node.children[i] == kNone) return bad();
    // Only the root may be empty, and only for the moment in remove before it is replaced.
    if (count == 0 && at != root_) return bad();
    if (cacheNodes_) {
        cache_.push_front(node);
        if (cache_.size() > cacheNodes_) cache_.pop_back();
    }
    return true;
}

bool RWBTreeOnDisk::writeNode(const Node& node) {
    int32_t children[kOrder + 1];
    int32_t values[kOrder];
    // Slots beyond count are written as kNone, and their keys as zeros, so leftovers of moved
    // entries do not reach the file.
    for (uint32_t i = 0; i <= kOrder; ++i) children[i] = i <= node.count ? node.children[i] : kNone;
    for (uint32_t i = 0; i < kOrder; ++i) values[i] = i < node.count ? node.values[i] : kNone;
    char keys[kOrder][kKeyLength];
    std::memset(keys, 0, sizeof keys);
    std::memcpy(keys, node.keys, kKeyLength * node.count);
    // The old copy goes before the write: if the write fails, the cache holds no version of this
    // node and the next read goes to the file.
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->at == node.at) {
            cache_.erase(it);
            break;
        }
    }
    if (!file_.SeekTo(node.at) || !file_.Write(node.count) || !file_.Write(children, kOrder + 1) ||
        !file_.Write(values, kOrder) || !file_.Write(&keys[0][0], sizeof keys))
        return false;
    if (cacheNodes_) {
        cache_.push_front(node);
        if (cache_.size() > cacheNodes_) cache_.pop_back();
    }
    return true;
}

RWBTreeOnDisk::RWoffset RWBTreeOnDisk::newNode() { return file_.allocate(kNodeSize); }

void RWBTreeOnDisk::freeNode(RWoffset at) {
    // The offset may be given out again, so its old contents must not be answered from the cache.
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        if (it->at == at) {
            cache_.erase(it);
            break;
        }
    }
    // A block that cannot be given back is space lost in the file, no
    // data: the index stays whole.
    (void)file_.deallocate(at);
}

// Binary search for the first key not less than the given one. With keys b, d, f and key e, lo
// moves to 2 and hi follows, giving 2 and not found; that is also the child to descend into,
// between d and f.
uint32_t RWBTreeOnDisk::position(const Node& node, const char* key, bool& found) const {
    uint32_t lo = 0, hi = node.count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (compare_(node.keys[mid], key, kKeyLength) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    found = lo < node.count && compare_(node.keys[lo], key, kKeyLength) == 0;
    return lo;
}

bool RWBTreeOnDisk::findValue(const char* key, RWoffset& value) {
    if (!isValid() || !key) return false;
    char k[kKeyLength];
    copyKey(k, key);
    RWoffset at = root_;
    for (int depth = 0; at != kNone; ++depth) {
        if (depth > kMaxDepth) return bad();
        Node node;
        if (!readNode(at, node)) return false;
        bool found = false;
        uint32_t i = position(node, k, found);
        if (found) {
            value = node.values[i];
            return true;
        }
        // Inner nodes hold values too, so the search ends at the first match and goes down only
        // when there is none.
        at = node.leaf() ? kNone : node.children[i];
    }
    return false;
}

// 1 inserted, 0 already there, -1 error.
int RWBTreeOnDisk::insertInto(RWoffset at, const char* key, RWoffset value, Split& split, int depth) {
    // A damaged file can link nodes in a circle; the depth limit ends the walk. Both arms give -1,
    // as bad is called for its effect.
    if (depth > kMaxDepth) return bad() ? -1 : -1;
    Node node;
    if (!readNode(at, node)) return -1;
    bool found = false;
    uint32_t i = position(node, key, found);
    if (found) return 0;
    char upKey[kKeyLength];
    RWoffset upValue = value, upRight = kNone;
    std::memcpy(upKey, key, kKeyLength);
    if (!node.leaf()) {
        Split below;
        int r = insertInto(node.children[i], key, value, below, depth + 1);
        // Without a split below, this node is unchanged and needs no write.
        if (r <= 0 || !below.happened) return r;
        std::memcpy(upKey, below.key, kKeyLength);
        upValue = below.value;
        upRight = below.right;
    }
    // Put (upKey, upValue) at i with upRight to its right.
    for (uint32_t j = node.count; j > i; --j) {
        std::memcpy(node.keys[j], node.keys[j - 1], kKeyLength);
        node.values[j] = node.values[j - 1];
        node.children[j + 1] = node.children[j];
    }
    std::memcpy(node.keys[i], upKey, kKeyLength);
    node.values[i] = upValue;
    // The child at i stays where it is, because it is the left half of the split; only the new
    // right half needs a slot. In a leaf upRight is kNone.
    node.children[i + 1] = upRight;
    ++node.count;
    // The node in memory has room for one key more than kOrder, so the entry is put in first and
    // the overflow is dealt with afterwards.
    if (node.count <= kOrder) return writeNode(node) ? 1 : -1;

    // 21 keys: the middle one goes up, ten stay, ten move to a new node.
    Node right;
    right.at = newNode();
    if (right.at == kNone) return -1;
    const uint32_t mid = kHalfOrder;
    // With 21 keys and mid 10, keys 11 to 20 go right, key 10 goes up, and keys 0 to 9 stay with
    // children 0 to 10.
    right.count = node.count - mid - 1;
    for (uint32_t j = 0; j < right.count; ++j) {
        std::memcpy(right.keys[j], node.keys[mid + 1 + j], kKeyLength);
        right.values[j] = node.values[mid + 1 + j];
        right.children[j] = node.children[mid + 1 + j];
    }
    // There is one child more than keys, so the last one is copied outside the loop.
    right.children[right.count] = node.children[node.count];
    split.happened = true;
    std::memcpy(split.key, node.keys[mid], kKeyLength);
    split.value = node.values[mid];
    split.right = right.at;
    node.count = mid;
    for (uint32_t j = mid + 1; j <= kOrder + 1; ++j) node.children[j] = kNone;
    return writeNode(node) && writeNode(right) ? 1 : -1;
}

// Returns false both for a key already present, whose value stays as it was, and for an error.
bool RWBTreeOnDisk::insertKeyAndValue(const char* key, RWoffset value) {
    if (!isValid() || !key) return false;
    char k[kKeyLength];
    copyKey(k, key);
    if (root_ == kNone) {
        Node root;
        root.at = newNode();
        if (root.at == kNone) return false;
        root.count = 1;
        std::memcpy(root.keys[0], k, kKeyLength);
        root.values[0] = value;
        if (!writeNode(root)) return false;
        root_ = root.at;
        ++keys_;
        return writeInfo();
    }
    Split split;
    int r = insertInto(root_, k, value, split, 0);
    if (r <= 0) return false;
    // The old root was split, so a new root with one key takes both halves as children. This is
    // the only way the tree gets taller, and it keeps all leaves at the same depth.
    if (split.happened) {
        Node root;
        root.at = newNode();
        if (root.at == kNone) return false;
        root.count = 1;
        std::memcpy(root.keys[0], split.key, kKeyLength);
        root.values[0] = split.value;
        root.children[0] = root_;
        root.children[1] = split.right;
        if (!writeNode(root)) return false;
        root_ = root.at;
    }
    ++keys_;
    return writeInfo();
}

// Takes the largest key of the subtree out.
bool RWBTreeOnDisk::takeLast(RWoffset at, char* key, RWoffset& value, int depth) {
    if (depth > kMaxDepth) return bad();
    Node node;
    if (!readNode(at, node) || node.count == 0) return false;
    if (node.leaf()) {
        // After the decrement, count is the index of the entry taken out.
        --node.count;
        std::memcpy(key, node.keys[node.count], kKeyLength);
        value = node.values[node.count];
        return writeNode(node);
    }
    if (!takeLast(node.children[node.count], key, value, depth + 1)) return false;
    // The child may now be below the minimum. This node can fall short in turn, which its own
    // caller repairs.
    return fixChild(node, node.count);
}

// After a removal below child i: refills it from a sibling or merges it.
bool RWBTreeOnDisk::fixChild(Node& parent, uint32_t i) {
    Node child;
    if (!readNode(parent.children[i], child)) return false;
    // Nothing is written on this path, so a caller that changed the parent must have stored it
    // already.
    if (child.count >= kMinFill) return true;
    Node left, right;
    const bool hasLeft = i > 0 && readNode(parent.children[i - 1], left);
    const bool hasRight = i < parent.count && readNode(parent.children[i + 1], right);
    if (hasLeft && left.count > kMinFill) {
        // Rotate right: the separator comes down, the left's last key goes up.
        for (uint32_t j = child.count; j > 0; --j) {
            std::memcpy(child.keys[j], child.keys[j - 1], kKeyLength);
            child.values[j] = child.values[j - 1];
        }
        // Children number one more than keys, so this shift starts one slot higher than the one
        // above.
        for (uint32_t j = child.count + 1; j > 0; --j) child.children[j] = child.children[j - 1];
        std::memcpy(child.keys[0], parent.keys[i - 1], kKeyLength);
        child.values[0] = parent.values[i - 1];
        child.children[0] = left.children[left.count];
        ++child.count;
        --left.count;
        std::memcpy(parent.keys[i - 1], left.keys[left.count], kKeyLength);
        parent.values[i - 1] = left.values[left.count];
        // That child now belongs to the refilled node, so its old slot is cleared.
        left.children[left.count + 1] = kNone;
        return writeNode(left) && writeNode(child) && writeNode(parent);
    }
    if (hasRight && right.count > kMinFill) {
        // Rotate left.
        std::memcpy(child.keys[child.count], parent.keys[i], kKeyLength);
        child.values[child.count] = parent.values[i];
        child.children[child.count + 1] = right.children[0];
        ++child.count;
        std::memcpy(parent.keys[i], right.keys[0], kKeyLength);
        parent.values[i] = right.values[0];
        for (uint32_t j = 0; j + 1 < right.count; ++j) {
            std::memcpy(right.keys[j], right.keys[j + 1], kKeyLength);
            right.values[j] = right.values[j + 1];
        }
        // count still has its old value here: with 11 keys, children 1 to 11 move to 0 to 10 and
        // slot 11 is cleared, and only then does count drop.
        for (uint32_t j = 0; j < right.count; ++j) right.children[j] = right.children[j + 1];
        right.children[right.count] = kNone;
        --right.count;
        return writeNode(right) && writeNode(child) && writeNode(parent);
    }
    // Merge child i with a neighbour around their separator.
    uint32_t l = i;
    // Neither neighbour used here has a key to spare, so the two nodes and their separator fit in
    // one. a is the left node and l the index of the separator.
    Node a = child, b;
    if (hasRight) {
        b = right;
    } else if (hasLeft) {
        l = i - 1;
        a = left;
        b = child;
    } else {
        return true;  // an only child: the caller's root handling sees it
    }
    // With 9 keys in a and 10 in b, the separator lands at 9, b's keys at 10 to 19 and its
    // children at 10 to 20, giving 20 keys.
    std::memcpy(a.keys[a.count], parent.keys[l], kKeyLength);
    a.values[a.count] = parent.values[l];
    for (uint32_t j = 0; j < b.count; ++j) {
        std::memcpy(a.keys[a.count + 1 + j], b.keys[j], kKeyLength);
        a.values[a.count + 1 + j] = b.values[j];
        a.children[a.count + 1 + j] = b.children[j];
    }
    a.children[a.count + 1 + b.count] = b.children[b.count];
    a.count += 1 + b.count;
    // Removes separator l and the child to its right, which was merged away. With 3 keys and l 0,
    // keys 1 and 2 move down to 0 and 1, and children 2 and 3 to 1 and 2.
    for (uint32_t j = l; j + 1 < parent.count; ++j) {
        std::memcpy(parent.keys[j], parent.keys[j + 1], kKeyLength);
        parent.values[j] = parent.values[j + 1];
        parent.children[j + 1] = parent.children[j + 2];
    }
    parent.children[parent.count] = kNone;
    --parent.count;
    if (!writeNode(a) || !writeNode(parent)) return false;
    // Freed last, when neither the merged node nor the parent refers to it any more.
    freeNode(b.at);
    return true;
}

// 1 removed, 0 absent, -1 error.
int RWBTreeOnDisk::removeFrom(RWoffset at, const char* key, RWoffset* value, int depth) {
    if (depth > kMaxDepth) return bad() ? -1 : -1;
    Node node;
    if (!readNode(at, node)) return -1;
    bool found = false;
    uint32_t i = position(node, key, found);
    if (node.leaf()) {
        if (!found) return 0;
        if (value) *value = node.values[i];
        for (uint32_t j = i; j + 1 < node.count; ++j) {
            std::memcpy(node.keys[j], node.keys[j + 1], kKeyLength);
            node.values[j] = node.values[j + 1];
        }
        --node.count;
        return writeNode(node) ? 1 : -1;
    }
    if (found) {
        if (value) *value = node.values[i];
        // The predecessor takes the key's place.
        char k[kKeyLength];
        RWoffset v = kNone;
        // The largest key of the left subtree is the closest smaller one, so putting it here keeps
        // the order, and the entry physically removed comes from a leaf.
        if (!takeLast(node.children[i], k, v, depth + 1)) return -1;
        std::memcpy(node.keys[i], k, kKeyLength);
        node.values[i] = v;
        // Must come before fixChild, which leaves the parent unwritten when the child still has
        // enough keys.
        if (!writeNode(node)) return -1;
        return fixChild(node, i) ? 1 : -1;
    }
    int r = removeFrom(node.children[i], key, value, depth + 1);
    if (r <= 0) return r;
    if (!readNode(at, node)) return -1;
    return fixChild(node, i) ? 1 : -1;
}

bool RWBTreeOnDisk::remove(const char* key, RWoffset* value) {
    if (!isValid() || !key || root_ == kNone) return false;
    char k[kKeyLength];
    copyKey(k, key);
    if (removeFrom(root_, k, value, 0) <= 0) return false;
    --keys_;
    Node root;
    if (!readNode(root_, root)) return false;
    // A merge of the root's last two children leaves it without keys and with one child, which
    // becomes the root, so the tree loses a level. An empty leaf root leaves no tree.
    if (root.count == 0) {
        const RWoffset old = root_;
        root_ = root.leaf() ? kNone : root.children[0];
        freeNode(old);
    }
    return writeInfo();
}

// Children go before their parent, whose copy in memory still supplies their offsets.
bool RWBTreeOnDisk::freeAll(RWoffset at, int depth) {
    if (depth > kMaxDepth) return bad();
    Node node;
    if (!readNode(at, node)) return false;
    if (!node.leaf())
        for (uint32_t i = 0; i <= node.count; ++i)
            if (!freeAll(node.children[i], depth + 1)) return false;
    freeNode(at);
    return true;
}

bool RWBTreeOnDisk::clear() {
    if (!isValid()) return false;
    // A failure while freeing is kept in ok and reported, but the index is still reset to empty.
    bool ok = root_ == kNone || freeAll(root_, 0);
    root_ = kNone;
    keys_ = 0;
    cache_.clear();
    return writeInfo() && ok;
}

// Following the first child is enough because all leaves lie at one depth. An empty tree gives 0,
// a lone root 1, and a failed read -1.
int RWBTreeOnDisk::height() {
    int h = 0;
    for (RWoffset at = root_; at != kNone && h <= kMaxDepth; ++h) {
        Node node;
        if (!readNode(at, node)) return -1;
        at = node.children[0];
    }
    return h;
}
