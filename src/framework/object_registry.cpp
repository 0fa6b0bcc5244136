/*
 * Opens and closes the class factory and registers groups of classes in it. Each opening starts a
 * new numbered period, and a group remembers the period it registered in. The factory must be
 * started before any group registers.
 */
#include "framework/object_registry.h"

#include "framework/class_ids.h"
#include "framework/counted_ptr.h"
#include "framework/object_reference_lock.h"
#include "runtime/runtime.h"

namespace framework {

namespace {

// Counts the periods in which the factory was open, so that a group knows
// whether its registration belongs to the current one.
uint32_t g_period = 0;

const GClassRegistration kRootClasses[] = {
    {classid::GCountedPtr, "GCountedPtr", &GCountedPtr::createInstance},
};
GClassGroup g_rootClasses(kRootClasses);

}  // namespace

// A group registered in period 1 counts as unregistered once the factory reopens as period 2, so
// it can register again.
bool GClassGroup::isRegistered() const { return period_ != 0 && period_ == g_period && RWClassFactory::isOpen(); }

bool GClassGroup::registerClasses(void (*exitCallback)()) {
    if (!RWClassFactory::isOpen()) return false;
    if (isRegistered()) return true;
    for (std::size_t i = 0; i < count_; ++i) {
        const GClassRegistration& r = table_[i];
        if (!RWClassFactory::addClass(r.create, r.id, r.name)) {
            // Undoes only this call's additions: if the third entry fails, i is 2 and entries 0
            // and 1 are removed.
            removeFirst(i);
            return false;
        }
    }
    if (exitCallback && runtime::atexit(exitCallback) != 0) {
        removeFirst(count_);
        return false;
    }
    // Set last, so a failed attempt never looks registered.
    period_ = g_period;
    return true;
}

void GClassGroup::unregisterClasses() {
    if (period_ == g_period) removeFirst(count_);
    // Forgetting the period makes a repeated call in the same period remove nothing.
    period_ = 0;
}

void GClassGroup::removeFirst(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) RWClassFactory::removeClass(table_[i].name);
}

bool startClassFactory() {
    if (RWClassFactory::isOpen()) return true;
    // Registered before anything is opened, so a failure here leaves nothing to undo.
    if (runtime::atexit(&stopClassFactory) != 0) return false;
    ++g_period;
    if (g_period == 0) ++g_period;  // 0 means "never registered"
    createReferenceCountLock();
    RWClassFactory::open();
    return true;
}

void stopClassFactory() {
    RWClassFactory::close();
    deleteReferenceCountLock();
}

bool registerObjectClasses() { return g_rootClasses.registerClasses(&unregisterGroup<g_rootClasses>); }

bool startObjectFramework() { return startClassFactory() && registerObjectClasses(); }

}  // namespace framework
