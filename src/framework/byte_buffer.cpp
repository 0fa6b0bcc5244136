/*
 * Manages a byte block that is owned or borrowed, and copies it only when ownership is needed and
 * not already held. release() and ensureOwned() share copy(), and newOwningBuffer() builds on
 * release().
 */
#include "framework/byte_buffer.h"

#include "runtime/heap.h"

#include <cstring>

GByteBuffer::GByteBuffer(const void* data, uint32_t length, bool owned)
    : data_(static_cast<uint8_t*>(const_cast<void*>(data))), length_(length), owned_(owned) {}

GByteBuffer::~GByteBuffer() {
    if (owned_ && data_) runtime::free(data_);
}

// Being noexcept, this may answer null, and the new expression then skips the constructor.
void* GByteBuffer::operator new(std::size_t size) noexcept { return runtime::operatorNew(size); }

void GByteBuffer::operator delete(void* block) noexcept { runtime::operatorDelete(block); }

// Callers rule out null data first, because copyBytes would then leave the new block unfilled.
uint8_t* GByteBuffer::copy() const {
    auto* block = static_cast<uint8_t*>(runtime::malloc(length_));
    if (block) copyBytes(data_, block, length_);
    return block;
}

uint8_t* GByteBuffer::release() {
    if (length_ == 0) return nullptr;
    if (owned_) {
        // Only the flag changes, so a second release() finds the data borrowed and returns a copy.
        owned_ = false;
        return data_;
    }
    if (!data_) return nullptr;
    return copy();
}

GByteBuffer* GByteBuffer::newOwningBuffer() {
    // The new buffer comes first, so a failure leaves this one as it was.
    auto* buffer = new GByteBuffer(nullptr, length_, true);
    if (!buffer) return nullptr;
    // Tells the two meanings of a null from release() apart: nothing to hand over, or out of
    // memory.
    bool needsBlock = length_ != 0 && data_ != nullptr;
    uint8_t* block = release();
    if (needsBlock && !block) {
        delete buffer;
        return nullptr;
    }
    buffer->data_ = block;
    // No bytes behind a nonzero length are never claimed to be there.
    if (!block) buffer->length_ = 0;
    return buffer;
}

int GByteBuffer::ensureOwned() {
    // Length 0 counts as success without a block, so owned() may still be false afterwards.
    if (length_ == 0 || owned_) return 1;
    if (!data_) return 0;
    uint8_t* block = copy();
    if (!block) return 0;
    data_ = block;
    owned_ = true;
    return 1;
}

void GByteBuffer::copyBytes(const void* source, void* destination, uint32_t count) {
    if (count == 0 || !source || !destination) return;
    std::memmove(destination, source, count);
}
