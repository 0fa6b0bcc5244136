/*
 * Pins down who owns the bytes behind a GByteBuffer while release, newOwningBuffer and ensureOwned
 * pass them around. For release and newOwningBuffer, a borrowed source answers with a heap copy
 * and stays as it was, while an owning source gives up its block and keeps only the pointer.
 * ensureOwned instead switches the buffer itself over to a copy. Each block must be freed exactly
 * once, either by runtime::free or by deleting the buffer that took it over.
 */
#include "framework/byte_buffer.h"

#include "engine/testing.h"
#include "runtime/heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Allocates with runtime::malloc, to match the runtime::free that ends the block's life when a
// test releases it. Exactly n bytes are copied, so "abcd" with 4 leaves out the terminating zero.
uint8_t* ownedBlock(const char* text, uint32_t n) {
    auto* block = static_cast<uint8_t*>(runtime::malloc(n));
    std::memcpy(block, text, n);
    return block;
}

TEST(GByteBuffer, ReleaseOfABorrowedBufferCopies) {
    const uint8_t bytes[] = {1, 2, 3};
    GByteBuffer buffer(bytes, 3, false);
    uint8_t* copy = buffer.release();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, bytes);
    EXPECT_EQ(std::memcmp(copy, bytes, 3), 0);
    EXPECT_EQ(buffer.data(), bytes);
    EXPECT_EQ(buffer.length(), 3u);
    EXPECT_FALSE(buffer.owned());
    runtime::free(copy);
}

TEST(GByteBuffer, ReleaseOfAnOwnedBufferHandsTheDataOver) {
    uint8_t* block = ownedBlock("abcd", 4);
    GByteBuffer buffer(block, 4, true);
    // Only the ownership flag changes: data() still names the block, so the buffer's bytes must
    // not be read once the caller has freed it.
    EXPECT_EQ(buffer.release(), block);
    EXPECT_FALSE(buffer.owned());
    EXPECT_EQ(buffer.data(), block);
    // The buffer no longer frees it; the caller does.
    runtime::free(block);
}

TEST(GByteBuffer, EmptyOrDatalessBuffersReleaseNothing) {
    const uint8_t bytes[] = {9};
    GByteBuffer empty(bytes, 0, false);
    EXPECT_EQ(empty.release(), nullptr);
    // Null data with a length of 16 cannot be copied, so ensureOwned reports 0. A length of 0
    // counts as success instead and gives 1.
    GByteBuffer dataless(nullptr, 16, false);
    EXPECT_EQ(dataless.release(), nullptr);
    EXPECT_EQ(dataless.ensureOwned(), 0);
    EXPECT_FALSE(dataless.owned());
}

TEST(GByteBuffer, NewOwningBufferTakesACopyOrTheOwnedBlock) {
    const uint8_t bytes[] = {5, 6, 7, 8, 9};
    GByteBuffer borrowed(bytes, 5, false);
    GByteBuffer* fromBorrowed = borrowed.newOwningBuffer();
    ASSERT_NE(fromBorrowed, nullptr);
    EXPECT_TRUE(fromBorrowed->owned());
    EXPECT_EQ(fromBorrowed->length(), 5u);
    EXPECT_NE(fromBorrowed->data(), bytes);
    EXPECT_EQ(std::memcmp(fromBorrowed->data(), bytes, 5), 0);
    delete fromBorrowed;

    uint8_t* block = ownedBlock("xyz", 3);
    // The block moves to the new buffer and the source drops its ownership; otherwise the delete
    // below and the end of this scope would both free it.
    GByteBuffer owner(block, 3, true);
    GByteBuffer* fromOwned = owner.newOwningBuffer();
    ASSERT_NE(fromOwned, nullptr);
    EXPECT_EQ(fromOwned->data(), block);
    EXPECT_TRUE(fromOwned->owned());
    EXPECT_FALSE(owner.owned());
    delete fromOwned;  // frees the block once

    GByteBuffer empty(bytes, 0, false);
    // An empty source still yields a buffer object, so null is not the answer for "no bytes".
    GByteBuffer* fromEmpty = empty.newOwningBuffer();
    ASSERT_NE(fromEmpty, nullptr);
    EXPECT_EQ(fromEmpty->length(), 0u);
    EXPECT_EQ(fromEmpty->data(), nullptr);
    delete fromEmpty;
}

TEST(GByteBuffer, EnsureOwnedCopiesBorrowedData) {
    const uint8_t bytes[] = {1, 2};
    GByteBuffer buffer(bytes, 2, false);
    EXPECT_EQ(buffer.ensureOwned(), 1);
    EXPECT_TRUE(buffer.owned());
    EXPECT_NE(buffer.data(), bytes);
    EXPECT_EQ(std::memcmp(buffer.data(), bytes, 2), 0);
    const uint8_t* owned = buffer.data();
    EXPECT_EQ(buffer.ensureOwned(), 1);  // already owned: unchanged
    EXPECT_EQ(buffer.data(), owned);

    GByteBuffer empty(bytes, 0, false);
    EXPECT_EQ(empty.ensureOwned(), 1);
    EXPECT_FALSE(empty.owned());
}

TEST(GByteBuffer, OutOfMemoryLeavesTheBufferAsItWas) {
    const uint8_t bytes[] = {1, 2, 3};
    GByteBuffer buffer(bytes, 3, false);

    // Makes the next allocation fail. It is armed again for ensureOwned, and a first argument of 0
    // turns it off.
    QVEng_FailAllocationAfter(1, 0);
    EXPECT_EQ(buffer.release(), nullptr);
    QVEng_FailAllocationAfter(1, 0);
    EXPECT_EQ(buffer.ensureOwned(), 0);
    QVEng_FailAllocationAfter(0, 0);
    EXPECT_EQ(buffer.data(), bytes);
    EXPECT_FALSE(buffer.owned());

    // Whichever allocation of newOwningBuffer fails, the answer is null or a
    // complete copy, and the source keeps its data.
    bool sawFailure = false;
    // Moves the failure from the first allocation to the fourth, since both the new object and its
    // byte copy need memory. Counts past the last allocation give a complete copy, and sawFailure
    // proves that at least one failure took effect.
    for (uint32_t n = 1; n <= 4; ++n) {
        QVEng_FailAllocationAfter(n, 0);
        GByteBuffer* copy = buffer.newOwningBuffer();
        QVEng_FailAllocationAfter(0, 0);
        if (!copy) {
            sawFailure = true;
        } else {
            EXPECT_EQ(copy->length(), 3u);
            EXPECT_EQ(std::memcmp(copy->data(), bytes, 3), 0);
            delete copy;
        }
        EXPECT_EQ(buffer.data(), bytes);
        EXPECT_FALSE(buffer.owned());
    }
    EXPECT_TRUE(sawFailure);
}

TEST(GByteBuffer, CopyBytesCopiesCountBytes) {
    const uint8_t source[] = {1, 2, 3, 4};
    uint8_t destination[4] = {};
    GByteBuffer::copyBytes(source, destination, 3);
    EXPECT_EQ(destination[2], 3);
    EXPECT_EQ(destination[3], 0);
    GByteBuffer::copyBytes(nullptr, destination, 0);  // nothing to do
}

}  // namespace
