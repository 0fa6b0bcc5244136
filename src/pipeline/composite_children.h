// Helpers the composite stages (the printer, the generators, the PJL
// writer) share over their children.
#pragma once

#include <memory>

#include "framework/object_iterator.h"

class GCommand;
class GPeripheralComposite;

namespace pipeline {

// The framework's owning iterator (framework/object_iterator.h).
using OwnedIterator = GOwnedIterator;

// Builds the merged current and default states (id 243): the composite's
// local states first, then each child's in order, its default state into
// the merged default and its current state into the merged current (the
// pending marks therefore end as the current states leave them); installs
// both in the composite and shares them with every child, each child
// getting the default state before the current one. Nothing changes
// without memory for the two states.
void shareMergedStates(GPeripheralComposite& composite);

// Hands the command to every child, in order, for its own processing. The
// command stays the caller's whatever a child answers; a replacement a
// child made is let go. Answers the status of the first child that failed
// the command (its error command's code), 0 when none did.
uint16_t showToChildren(GPeripheralComposite& composite, GCommand& command);

}  // namespace pipeline
