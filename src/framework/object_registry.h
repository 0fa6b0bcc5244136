// Registration of the framework's classes with the class factory.
//
// The factory is in service between driver enable and disable: the
// framework's start-up step startObjectFramework opens it (before any class
// is registered) and its exit callback closes it again at unload, after
// every other exit callback ran. Each source registers its classes as one
// GClassGroup from its own registration function, paired with an exit
// callback that removes them; each layer calls its sources' functions from
// one function of its own (framework_classes.h and its peers), which the
// driver's start-up runs in layer order. Registration while the factory is closed is refused, so a
// class is creatable exactly between driver enable and disable.
//
// A source registers its classes like this:
//
//   namespace {
//   const framework::GClassRegistration kClasses[] = {
//       {classid::GPen, "GPen", &GPen::createInstance},
//   };
//   framework::GClassGroup g_classes(kClasses);
//   }
//   bool registerPenClasses() {
//       return g_classes.registerClasses(&framework::unregisterGroup<g_classes>);
//   }
#pragma once

#include <cstddef>
#include <cstdint>

#include "classlib/factory.h"

namespace framework {

struct GClassRegistration {
    RWCollectableId id;
    const char* name;
    RWCreateFunction create;
};

class GClassGroup {
public:
    template <std::size_t N>
    constexpr explicit GClassGroup(const GClassRegistration (&table)[N]) : table_(table), count_(N) {}
    constexpr GClassGroup(const GClassRegistration* table, std::size_t count) : table_(table), count_(count) {}

    // Registers every class of the table and the exit callback that removes
    // them. Answers true when the classes are registered (also when they
    // already were in this enable period: a second call changes nothing);
    // false, with nothing registered, while the factory is closed, when a
    // name is taken, or when the exit callback cannot be registered.
    bool registerClasses(void (*exitCallback)());
    // Removes the table's classes (by name, so a class sharing an id with
    // another group's class leaves that one alone).
    void unregisterClasses();
    bool isRegistered() const;

private:
    void removeFirst(std::size_t count);

    const GClassRegistration* table_;
    std::size_t count_;
    uint32_t period_ = 0;  // enable period in which the table was registered; 0 = none
};

// The exit callback of one group: runtime::atexit wants a function without
// arguments, so each group gets its own instance of this.
template <GClassGroup& Group>
void unregisterGroup() {
    Group.unregisterClasses();
}

// Opens the class factory, creates the reference-count lock and registers
// the exit callback that closes the factory and deletes the lock. Answers
// false when the exit callback cannot be registered (the factory then stays
// closed). Nothing happens while the factory is open already.
bool startClassFactory();
// Closes the factory (every registration left goes) and deletes the
// reference-count lock.
void stopClassFactory();

// Registers the root's own classes (the counted pointer, which the factory
// knows but never makes). Refused while the factory is closed.
bool registerObjectClasses();

// The framework layer's first start-up step: starts the class factory,
// then registers the root's classes. It comes before every other class
// registration. Answers false when either failed.
bool startObjectFramework();

}  // namespace framework
