/*
 * Merges the states of a composite's children and runs one command past all of them. The merge
 * reads every child before it hands the shared result back, so it needs two passes over the
 * children. The command run keeps going after a failure and remembers only the first failing
 * status.
 */
#include "pipeline/composite_children.h"

#include "framework/counted_ptr.h"
#include "graphics/command.h"
#include "graphics/error_command.h"
#include "graphics/state.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"

namespace pipeline {

void shareMergedStates(GPeripheralComposite& composite) {
    GCountedPtr current(new GState(kPeripheralStateId));
    GCountedPtr defaults(new GState(kPeripheralStateId));
    auto* merged = static_cast<GState*>(current.get());
    auto* mergedDefaults = static_cast<GState*>(defaults.get());
    // Leaves before anything is installed, so the composite and its children keep their old
    // states.
    if (!merged || !mergedDefaults) return;
    merged->assign(composite.localCurrentState());
    mergedDefaults->assign(composite.localDefaultState());
    for (uint32_t i = 0; i < composite.childCount(); ++i) {
        GPeripheral* child = composite.childAt(i);
        if (!child) continue;
        mergedDefaults->assign(child->defaultState());
        merged->assign(child->currentState());
    }
    // The inherited states only: the local ones stay the composite's own.
    composite.GPeripheral::setCurrentState(merged);
    composite.GPeripheral::setDefaultState(mergedDefaults);
    // A second pass, because the calls below replace the very states the first loop reads.
    for (uint32_t i = 0; i < composite.childCount(); ++i) {
        GPeripheral* child = composite.childAt(i);
        if (!child) continue;
        child->setDefaultState(mergedDefaults);
        child->setCurrentState(merged);
    }
}

uint16_t showToChildren(GPeripheralComposite& composite, GCommand& command) {
    OwnedIterator it(composite.createIterator());
    if (!it) return 0;
    uint16_t failed = 0;
    while (it->advance()) {
        auto* child = dynamic_cast<GPeripheral*>(it->current());
        if (!child) continue;
        GCommandPtr hold(&command);
        GCommand* answer = child->processCommand(&command);
        // Null or the same command leaves nothing to let go; only a different object is a
        // replacement to drop.
        if (answer && answer != &command) {
            // If the first child answers an error with code 5 and the second one with code 7, both
            // have run and 5 is returned. An error whose code is 0 counts as kChildFailedStatus.
            GCommandPtr drop(answer);
            // A child's failure is the caller's too.
            if (auto* error = dynamic_cast<GErrorCommand*>(answer); error && !failed)
                failed = error->errorCode() ? error->errorCode() : pipeline::kChildFailedStatus;
        }
        hold.release();
    }
    return failed;
}

}  // namespace pipeline
