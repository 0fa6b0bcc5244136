// A temporary folder that is the engine's printer store while it lives
// (its `storeFolder` below the folder, or the folder itself), removed again
// afterwards, with the store of before put back.
#pragma once

#include <filesystem>
#include <string>

namespace qvtest {

class ScratchStore {
public:
    explicit ScratchStore(const std::string& storeFolder = "");
    ~ScratchStore();
    ScratchStore(const ScratchStore&) = delete;
    ScratchStore& operator=(const ScratchStore&) = delete;

    // The temporary folder.
    const std::string& path() const { return path_; }
    // The printer store the engine uses.
    std::filesystem::path store() const { return store_; }
    // The folder in the store where the engine loads modules from, made on
    // the first call.
    std::filesystem::path moduleDirectory() const;

private:
    std::string path_;
    std::filesystem::path store_;
    std::string previous_;
};

}  // namespace qvtest
