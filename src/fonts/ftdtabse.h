// The font database: the per-device registry of the font implementations
// that saved font handles refer to.
//
// Pages that a page filter spools to disk keep their text graphics, and a
// font handle is saved as a reference (device, font id, glyph generation).
// So the implementations behind the handles are kept here while the job
// runs, written beside each spooled page together with the device's share of
// the TrueType font pool, and read back when the page is replayed. The
// files written are deleted when the job ends (release).
//
// File layout (binary, little-endian, nothing before the first part):
//   1. the device's share of the TrueType font pool, as the pool saves it;
//   2. a u32 count, then per entry the font id (u32) and the implementation
//      as an object record. Only implementations marked for saving are
//      written; writing clears the mark.
//   3. the seal of a spool file (framework/spool_file_seal.h): magic and
//      crc32 of the bytes before it, checked before anything is read.
// A per-page font file is a spool file: a damaged or crafted one loads
// what it can check and answers 0, and the database stays usable; one whose
// seal does not match loads nothing. Deviation: the stored layout ends
// with part 2; the seal is ours, because a byte changed in a running job's
// font file would otherwise read as another value and print wrong. The
// files are the job's own (removed at its end, swept after a killed job),
// so no file without a seal is ever read.
//
// Most pages of a job print in the fonts of the page before, with no new
// glyph: a save that would write only implementations the last file
// written holds in the same state (the same glyph generation, the same
// pool change count) writes nothing and makes its path an alias of that
// file. Loading an alias reads the file it stands for, and a load of the
// file loaded last reads nothing: a long job spools and replays its fonts
// once, not once a page.
//
// The database owns one holder count on every implementation it keeps.
// The module also owns the driver-wide font-id counter and the file lock
// under which font files are saved and reloaded.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classlib/wstring.h"
#include "framework/object_memory.h"
#include "runtime/lock.h"

class GDevice;
class GFontImp;
class GKeyedObjectCache;
class GLockCell;
class RWCollectable;
class RWFile;
class RWvistream;
class RWvostream;

class GFontDatabase : public GHeapObject {
public:
    // Keeps the device (for its driver-server id); an empty cache. A
    // database whose cache cannot be made keeps nothing and answers 0 to
    // saves and loads.
    explicit GFontDatabase(GDevice* device);
    GFontDatabase(const GFontDatabase&) = delete;
    GFontDatabase& operator=(const GFontDatabase&) = delete;
    // release, then the cache goes.
    ~GFontDatabase();

    // Creates the driver-wide lock when it does not exist yet.
    static void createLock();
    // Deletes the lock and clears its cell; the file lock goes too.
    static void destroyLock();
    // The lock's cell (empty outside driver enable and disable).
    static runtime::LockCell* lock();

    // The counter's value, after which it grows by one: 0, 1, 2, ... in
    // call order across every device of the driver. Under the lock while it
    // exists.
    static uint32_t nextFontId();

    // The driver-wide lock under which a device's font file is saved with a
    // spooled page and loaded back for its replay (made on first use).
    static GLockCell& fileLock();
    // Deletes the file lock (the driver's unload).
    static void destroyFileLock();

    // Keeps the implementation under its font id unless the id is present
    // (one more holder when kept); answers 1.
    int add(GFontImp* implementation);
    // The implementation kept under the id when its glyph generation is at
    // least the one given, with one more holder; null otherwise.
    GFontImp* find(uint32_t fontId, uint32_t generation);
    // Removes the entry and hands its implementation (with the database's
    // holder) to the caller; null when absent.
    GFontImp* take(uint32_t fontId);
    // take, then the database's holder goes (deleting the implementation
    // when it was the last); 1 when an entry was found.
    int drop(uint32_t fontId);
    bool contains(uint32_t fontId) const;
    uint32_t count() const;

    // Writes the file (see above), then purges; the path is remembered for
    // release even when writing failed, not when the file could not be
    // opened. Where the last file written already holds everything the save
    // would write, the path becomes its alias instead: nothing is opened,
    // written or remembered under it; the marks are cleared and the purge
    // runs as after a write.
    // 1 on success.
    int saveToFile(const RWWString& path);
    // The same layout on a stream, without purging.
    int saveTo(RWvostream& stream);
    // Reads a file written by saveToFile (an alias: the file it stands for),
    // after a purge; a file equal to the one loaded last answers 1 at once.
    // On success the file is remembered, on failure forgotten. 1 on success.
    int loadFromFile(const RWWString& path);
    int loadFrom(RWvistream& stream);
    // Deletes the implementations only the database holds, and the pool's
    // cached files nobody uses; the file loaded last is forgotten (what it
    // brought may be gone).
    void purge();
    // Lets go of every implementation, purges the pool's share of the
    // device (under the id it last gave), deletes every file saveToFile
    // wrote and forgets the loaded path.
    void release();

    const RWWString& loadedPath() const { return loadedPath_; }
    // The number of files saveToFile remembered.
    uint32_t savedFileCount() const;

private:
    struct SavedFile;
    // What a save would write: (0, font id, glyph generation) for each
    // implementation marked, (1, pool key, change count) for each pool
    // implementation the device attached.
    using Manifest = std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>>;

    // The device's id now (remembered for release).
    uint32_t deviceId();
    int writeAll(RWFile* file, RWvostream* stream);
    int readAll(RWFile* file, RWvistream* stream);
    // Removes entries that are not implementations kept under their own id
    // (a crafted file); true when there were none.
    bool dropStrangers();
    bool manifestNow(uint32_t deviceId, Manifest& manifest);
    // True when every entry is in the last file written, in the same state.
    bool lastFileHolds(const Manifest& manifest) const;
    // The file a path stands for: itself, or the file it is an alias of.
    const RWWString& fileOf(const RWWString& path) const;
    void rememberFile(const RWWString& path);
    static int cacheEvent(RWCollectable* value, RWCollectable* other, int event);
    static int saveFilter(RWCollectable* value, int phase, void* userData);
    static void letGo(RWCollectable* value);

    GKeyedObjectCache* cache_ = nullptr;
    GDevice* device_ = nullptr;
    // The last nonzero id the device gave: release asks the device nothing,
    // as it runs when the device's own records may be gone (a kept device
    // made ready again, the device's destruction).
    uint32_t knownDeviceId_ = 0;
    RWWString loadedPath_;
    SavedFile* savedFiles_ = nullptr;
    SavedFile* lastSavedFile_ = nullptr;
    // The last file written and what it holds (sorted), and the aliases of
    // written files.
    RWWString lastWritten_;
    Manifest lastManifest_;
    std::unordered_map<std::u16string, RWWString> aliases_;
};
