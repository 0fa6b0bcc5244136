// GDynamicLibrary: the persistent handle of one add-on module, a separate
// image in the engine's module directory (spool\drivers\w32x86\2\). It
// stores the module's file name, loads the image on first use, lets the
// module set itself up through its EnableAddon entry point, calls named
// entry points and shuts the module down through DisableAddon before the
// image is unloaded. The object owns the loaded image: destroying it
// unloads the module.
//
// Module names come from stored objects and settings, so only a bare file
// name of the module directory is accepted: no '\\', '/' or ':', no "..",
// no control characters, at most 255 characters. Any other name is refused
// before the engine's loader is asked.
//
// Entry points of a module, as C functions:
//   intptr_t EnableAddon(intptr_t zero);     the context; 0 declines (the
//                                            module is unloaded again)
//   intptr_t DisableAddon(intptr_t context); the answer is not used
//   intptr_t Entry(const intptr_t* args);    the variable-argument form:
//                                            the arguments as one array
//                                            (at least 8, zeros after the
//                                            ones given)
//   uint32_t Entry(uint32_t value, void* data); the two-argument form
// A module without EnableAddon cannot be used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/wstring.h"
#include "engine/ddi.h"
#include "framework/object.h"

class GDynamicLibrary : public GObject {
    QV_PERSISTENT(GDynamicLibrary)
    // The root part, the version word and the name (count + 2-byte units).
    // A restored object is never loaded: with version 1 the name is read
    // and the module unloaded. A name that does not arrive leaves the old.
    QV_STORED_FIELDS()
public:
    using EnableProc = intptr_t (*)(intptr_t);
    using ArgumentArrayProc = intptr_t (*)(const intptr_t*);
    using ValueDataProc = uint32_t (*)(uint32_t, void*);

    // Empty name, not loaded.
    GDynamicLibrary();
    // The given module name, not loaded.
    explicit GDynamicLibrary(const RWWString& moduleName);
    // A new object (id 0, new serial number) with the same module name, not
    // loaded and with context 0: it loads the module itself when used.
    GDynamicLibrary(const GDynamicLibrary& other);
    // Unloads this object's module, then copies id, serial number and module
    // name; the result is not loaded.
    GDynamicLibrary& operator=(const GDynamicLibrary& other);
    ~GDynamicLibrary() override;

    // The same object; otherwise the same class, id, module name (character
    // for character), loaded flag and image handle.
    bool equals(const GObject& other) const override;

    // Loads the module when not loaded yet and calls EnableAddon(0); a
    // module that lacks it or answers 0 is unloaded again. Answers the
    // loaded flag (1 when the module is usable).
    int32_t load();
    // When loaded: DisableAddon(context) when exported, then the image is
    // unloaded. Nothing when not loaded.
    void unload();

    // Loads the module and calls the entry point with the arguments as one
    // array; 0 when the module cannot be loaded or lacks the entry point.
    intptr_t callProc(const char* entryName, const intptr_t* arguments, std::size_t count);
    intptr_t callProc(const RWWString& entryName, const intptr_t* arguments, std::size_t count);
    // Loads the module and calls the entry point with (value, data); the low
    // 16 bits of its answer, or 0 when the module cannot be loaded or lacks
    // the entry point.
    uint16_t callProc(const char* entryName, uint32_t value, void* data);
    uint16_t callProc(const RWWString& entryName, uint32_t value, void* data);

    int32_t isLoaded() const { return loaded_; }
    const RWWString& moduleName() const { return moduleName_; }
    HANDLE image() const { return image_; }
    intptr_t context() const { return context_; }

    // Whether the name is a bare file name of the module directory.
    static bool isAcceptableModuleName(const RWWString& moduleName);
    // The engine path of a module: the module directory and the name.
    static RWWString modulePath(const RWWString& moduleName);

private:
    void* findEntry(const char* entryName) const;

    RWWString moduleName_;
    int32_t loaded_ = 0;
    HANDLE image_ = nullptr;
    intptr_t context_ = 0;
};

namespace platform {
// The run time's initialiser that registers GDynamicLibrary with the class
// factory (and its removal at driver disable).
bool registerDynamicLibraryClasses();
}  // namespace platform
