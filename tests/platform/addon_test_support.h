// A scratch printer store with the scripted add-on modules installed in its
// module directory, and probes that read and script a module's record.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ddi.h"
#include "engine/testing.h"
#include "support/scratch_store.h"
#include "support/test_paths.h"

// Mirrors the record of tests/platform/modules/addon_module.c.
struct AddonRecord {
    int enableCalls;
    intptr_t enableArgument;
    intptr_t enableAnswer;
    int disableCalls;
    intptr_t disableArgument;
    int queryCalls;
    uint32_t queryValue;
    void* queryData;
    uint32_t queryAnswer;
    int arrayCalls;
    intptr_t arrayArguments[8];
};

enum class AddonVariant { full, noEnable, noDisable };

class AddonStore {
public:
    AddonStore() : root_(store_.path()), moduleDir_(store_.moduleDirectory()) {}
    ~AddonStore() {
        for (HANDLE h : probes_) EngUnloadImage(h);
    }
    AddonStore(const AddonStore&) = delete;
    AddonStore& operator=(const AddonStore&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& moduleDirectory() const { return moduleDir_; }

    // The built module of the variant.
    static std::filesystem::path built(AddonVariant variant) {
        return qvtest::testModule(variant == AddonVariant::full       ? "platform_addon_full.so"
                                  : variant == AddonVariant::noEnable ? "platform_addon_noenable.so"
                                                                      : "platform_addon_nodisable.so");
    }

    // Copies the variant into `dir` (the module directory by default) as `fileName`.
    void install(AddonVariant variant, const std::string& fileName, std::filesystem::path dir = {}) {
        if (dir.empty()) dir = moduleDir_;
        std::filesystem::path source = built(variant);
        ASSERT_TRUE(std::filesystem::exists(source)) << source;
        std::filesystem::copy_file(source, dir / fileName, std::filesystem::copy_options::overwrite_existing);
    }

    // Loads the installed module through the engine and keeps it loaded for
    // the store's lifetime, so its record survives the object under test
    // unloading it. Null when the module cannot be loaded.
    AddonRecord* probe(const std::u16string& enginePath) {
        HANDLE h = EngLoadImage(enginePath.c_str());
        if (!h) return nullptr;
        probes_.push_back(h);
        auto record = reinterpret_cast<AddonRecord* (*)()>(EngFindImageProcAddress(h, "qvtest_record"));
        return record ? record() : nullptr;
    }

private:
    qvtest::ScratchStore store_;
    std::filesystem::path root_;
    std::filesystem::path moduleDir_;
    std::vector<HANDLE> probes_;
};
