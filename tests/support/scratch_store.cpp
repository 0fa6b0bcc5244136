/*
 * Points the engine's store directory at a fresh folder under /tmp for the object's lifetime; the
 * constructor remembers the setting it replaces, and the destructor puts it back before deleting
 * the folder.
 */
#include "support/scratch_store.h"

#include <cstdlib>
#include <system_error>

#include "engine/testing.h"

namespace qvtest {

ScratchStore::ScratchStore(const std::string& storeFolder) : previous_(QVEng_StoreDirectory()) {
    // mkdtemp fills in the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/qv-store-XXXXXX";
    const char* dir = mkdtemp(pattern);
    path_ = dir ? dir : "";
    store_ = storeFolder.empty() ? std::filesystem::path(path_) : std::filesystem::path(path_) / storeFolder;
    QVEng_SetStoreDirectory(store_.c_str());
}

ScratchStore::~ScratchStore() {
    QVEng_SetStoreDirectory(previous_.c_str());
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ScratchStore::moduleDirectory() const {
    const std::filesystem::path dir = store_ / "spool/drivers/w32x86/2";
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

}  // namespace qvtest
