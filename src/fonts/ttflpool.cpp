#include "fonts/ttflpool.h"

#include "runtime/heap.h"

namespace {
GTTFontPool* g_pool = nullptr;
}  // namespace

GTTFontPool::~GTTFontPool() = default;

GTTFontPool* GTTFontPool::instance() { return g_pool; }

void GTTFontPool::setInstance(GTTFontPool* pool) { g_pool = pool; }

void GTTFontPool::destroySingleton() {
    GTTFontPool* pool = g_pool;
    g_pool = nullptr;
    delete pool;
}

void GTTFontPool::flush() {}

void* GTTFontPool::operator new(std::size_t size) noexcept { return runtime::operatorNew(size); }

void GTTFontPool::operator delete(void* block) noexcept { runtime::operatorDelete(block); }
