// What the fonts tests share beyond the graphics tests' carriers: the size
// an object's own saveGuts puts on a file, a sweep of cut records, and a
// fresh font pool for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "classlib/rwfile.h"
#include "fonts/ttflplnt.h"
#include "graphics/graphics_test_support.h"
#include "support/scratch_store.h"

namespace fontstest {

using namespace graphicstest;

// Bytes that saveGuts(RWFile&) writes for the object.
inline uint64_t bytesSavedOnFile(const GObject& object) {
    qvtest::ScratchStore scratch;  // files are named with engine paths
    const std::string path = "qv_fonts.bin";
    {
        RWFile f(path.c_str(), "wb");
        object.saveGuts(f);
    }
    const int64_t size = RWFile(path.c_str(), "rb").Size();
    return size;
}

// Stores the object, then restores every cut of its record on every
// carrier; `check` sees each result (null or an object of the class).
template <class T, class Check>
void sweepCutRecords(const T& object, Check check) {
    for (Carrier c : kCarriers) {
        const Bytes bytes = storeObject(c, &object);
        for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
            const Bytes shorter(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(keep));
            RWCollectable* restored = restoreObject(c, shorter);
            GObjectPtr hold(dynamic_cast<GObject*>(restored));
            if (restored && !hold) delete restored;
            check(dynamic_cast<const T*>(hold.get()), c, keep);
        }
    }
}

// A fresh NT font pool for each test, taken down after it.
class FontPoolTest : public testing::Test {
protected:
    void SetUp() override {
        GTTFontPool::destroySingleton();
        GTTFontPoolNT::createSingleton();
        pool = GTTFontPool::instance();
        ASSERT_NE(pool, nullptr);
    }
    void TearDown() override { GTTFontPool::destroySingleton(); }

    GTTFontPool* pool = nullptr;
};

}  // namespace fontstest
