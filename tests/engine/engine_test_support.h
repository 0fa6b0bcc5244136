// Helpers of the engine tests: a scratch printer store that is removed again.
#pragma once

#include "engine/testing.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class ScratchStore {
public:
    ScratchStore() {
        char pattern[] = "/tmp/qveng-store-XXXXXX";
        const char* dir = mkdtemp(pattern);
        path_ = dir ? dir : "";
        previous_ = QVEng_StoreDirectory();
        QVEng_SetStoreDirectory(path_.c_str());
    }
    ~ScratchStore() {
        QVEng_SetStoreDirectory(previous_.c_str());
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};
