// The class factory: recreates collectables from their class id (the path
// object streams take) or from their class name.
//
// The factory is in service only between open() and close(). While it is
// closed, registrations are refused and creation answers null; close()
// forgets every registration that was left, so a class is creatable exactly
// while the factory is open and the class is registered.
#pragma once

#include <cstddef>
#include <string>

#include "classlib/collectable.h"

// Makes a new default-constructed object of one class; may answer null.
using RWCreateFunction = RWCollectable* (*)();

class RWClassFactory {
public:
    static void open();
    static void close();
    static bool isOpen();

    // Registers a class under its id and its name. Refused (false) while
    // the factory is closed, for a missing function or name, and for a name
    // that is already registered. Several names may share one id: a lookup
    // by id then finds the registration that came first.
    static bool addClass(RWCreateFunction create, RWCollectableId id, const char* name);
    // Removes every registration under the id.
    static void removeClass(RWCollectableId id);
    // Removes the one registration under the name.
    static void removeClass(const char* name);

    static bool isRegistered(RWCollectableId id);
    static bool isRegistered(const char* name);
    // Number of registrations (names) held.
    static std::size_t entries();

    // A new object of the class, or null when the class is unknown, the
    // factory is closed, or the class's create function answered null.
    static RWCollectable* create(RWCollectableId id);
    static RWCollectable* create(const char* name);

    // The name under which a lookup by id finds the class; empty when the
    // id is unknown.
    static std::string className(RWCollectableId id);
    // The id registered under the name; false when the name is unknown.
    static bool classId(const char* name, RWCollectableId& id);
};
