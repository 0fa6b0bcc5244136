// GPeripheralProxy: stands in a peripheral chain for a peripheral that
// lives in an add-on module (see addon_peripheral.h for the module's side).
// It loads the module through a GDynamicLibrary, makes the add-on through
// the module's create entry, forwards every command to the add-on's
// processCommand and gives the add-on back to the module's destroy entry
// before it unloads the module.
//
// Modes: 1 the add-on is made when the proxy is constructed (and again when
// it is restored) and kept until the proxy goes; 0 it is made and given
// back around each command; any other value: the proxy makes none and
// passes commands on unchanged.
//
// A module is never unloaded under an add-on that is still held: a copy of a
// proxy that shares the add-on loads the module for itself, so the module
// stays mapped until the last proxy holding the add-on lets it go.
//
// Stored form (after the peripheral part): version 1; the library (object
// record); the create and destroy entry names (wide strings); the mode and
// the kind (int each); the add-on (object record, nil when none).
#pragma once

#include <cstdint>

#include "classlib/wstring.h"
#include "framework/counted_ptr.h"
#include "pipeline/peripheral.h"
#include "platform/dynamic_library.h"

class GPeripheralProxy : public GPeripheral {
    QV_PERSISTENT(GPeripheralProxy)
    QV_STORED_FIELDS()

public:
    // No add-on, empty names, kind 6, mode 2, a library without a name.
    GPeripheralProxy();
    // The library on that module; the entry names of the kind (none for an
    // unknown kind). With mode 1 the add-on is made at once.
    GPeripheralProxy(const RWWString& moduleName, int32_t kind, int32_t mode);
    // The peripheral copy, the same add-on (shared), names, kind and mode,
    // and a copy of the library, loaded when an add-on is shared.
    GPeripheralProxy(const GPeripheralProxy& other);
    GPeripheralProxy& operator=(const GPeripheralProxy&) = delete;
    // Gives the add-on back to the module, then unloads it.
    ~GPeripheralProxy() override;

    // The same object; or the same class, peripheral equality, equal
    // libraries and entry names, the same kind and mode and the same add-on.
    bool equals(const GObject& other) const override;
    // Stored form, read for version 1 only: gives back a held add-on, reads the library, names,
    // mode and kind, makes a new add-on, then takes the stored one in its
    // place (the one just made goes back to the module; with a nil record
    // the proxy ends without an add-on).

    // To the add-on while one is held and its module loaded; in mode 0 the
    // add-on is made for the command and given back after it; otherwise the
    // command comes back unchanged.
    GCommand* processCommand(GCommand* cmd) override;
    // 0.
    uint32_t layoutFlags() override;

    // --- Non-virtual members.
    // 1 while an add-on is held.
    int hasAddOn() const { return addOn_ ? 1 : 0; }
    GPeripheral* addOn() const;
    const RWWString& createEntryName() const { return createEntryName_; }
    const RWWString& destroyEntryName() const { return destroyEntryName_; }
    int32_t proxyKind() const { return proxyKind_; }
    int32_t proxyMode() const { return proxyMode_; }
    const GDynamicLibrary& library() const { return library_; }

private:
    // Loads the module and holds what its create entry answers.
    void createAddOn();
    // Gives the held add-on back to the module and unloads it.
    void destroyAddOn();
    // Hands the object to the module's destroy entry.
    void giveBack(GObject* addOn);

    GCountedPtr addOn_;
    RWWString createEntryName_;
    RWWString destroyEntryName_;
    int32_t proxyKind_ = pipeline::kDefaultAddOnKind;
    int32_t proxyMode_ = pipeline::kDefaultAddOnMode;
    GDynamicLibrary library_;
};
