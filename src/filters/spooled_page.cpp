/*
 * Finds a command in a page, whether it sits in memory or in a page store, so that its settings
 * can be read or changed. locate walks the page and tells where the command came from;
 * SpooledCommand keeps that place. A caller edits the command's payload and then calls writeBack,
 * without which a change to a stored command stays in the copy read back. The copies and duplex
 * functions build on this to bring a back's settings in line with its front's.
 */
#include "filters/spooled_page.h"

#include "driver/driver_ids.h"

#include "framework/child_vector.h"
#include "framework/class_ids.h"
#include "framework/object_iterator.h"
#include "framework/value_attribute.h"
#include "graphics/command.h"
#include "graphics/state_command.h"

namespace filters {

namespace {

// The first command of the class in `composite`, depth first. A page
// gathered in memory may hold page stores: a command found in one is read
// back from its file, and `holder` names that store so the change can be
// written back.
bool locate(GCommand& composite, RWCollectableId kind, GCommandPtr& holder, GObjectPtr& stored, GCommand*& found) {
    if (composite.isA() == classid::GCommandCompositeOnDisk) {
        stored = composite.findRefByClass(kind);
        found = dynamic_cast<GCommand*>(stored.get());
        // A miss in a store ends only this branch: the caller's loop goes on to the next sibling.
        if (!found) return false;
        holder = GCommandPtr(&composite);
        return true;
    }
    GOwnedIterator it(composite.createIterator());
    while (it && it->advance()) {
        auto* child = dynamic_cast<GCommand*>(it->current());
        if (!child) continue;
        if (child->isA() == kind) {
            found = child;
            return true;
        }
        if (child->asComposite() && locate(*child, kind, holder, stored, found)) return true;
    }
    return false;
}

}  // namespace

// The command member is a bare pointer: stored_ keeps a read-back command alive, and page_ the
// page of one found in memory.
SpooledCommand::SpooledCommand(const GCommandPtr& page, RWCollectableId kind) : page_(page), kind_(kind) {
    if (!page) return;
    GCommandPtr holder;
    if (!locate(*page, kind, holder, stored_, command)) {
        command = nullptr;
        stored_.reset();
        return;
    }
    if (stored_) {
        onDisk_ = true;
        // The write must go to the store the command came from, which in a gathered page is a
        // nested one, not the page passed in.
        page_ = holder;
    }
}

void SpooledCommand::writeBack() {
    if (stored_ && command) page_->replaceRefByClass(kind_, stored_);
}

SpooledPageStart::SpooledPageStart(const GCommandPtr& page)
    : SpooledCommand(page, classid::GPageStart), start(dynamic_cast<GPageStart*>(command)) {}

uint16_t pageStartCopies(const GCommandPtr& page) {
    const SpooledPageStart start(page);
    const GValueAttribute* copies =
        start.start ? framework::findValueAttribute(start.start->payload(), driver::kAttrPageCopies) : nullptr;
    // A count below one (a damaged store) says none rather than thousands.
    return copies && copies->value() > 0 ? static_cast<uint16_t>(copies->value()) : 0;
}

void setPageCopies(const GCommandPtr& page, uint16_t copies) {
    if (!page) return;
    const auto value = static_cast<int16_t>(copies);
    if (page->isA() == classid::GCommandCompositeOnDisk) {
        // Each search stops at the first command of its class, so one start and one end are
        // updated; an equal value skips the write to the store.
        for (RWCollectableId kind : {classid::GPageStart, classid::GPageEnd}) {
            SpooledCommand spooled(page, kind);
            GValueAttribute* held =
                spooled.command ? framework::findValueAttribute(spooled.command->payload(), driver::kAttrPageCopies)
                                : nullptr;
            if (held && held->value() != value) {
                held->setValue(value);
                spooled.writeBack();
            }
        }
        return;
    }
    GOwnedIterator it(page->createIterator());
    while (it && it->advance()) {
        auto* child = dynamic_cast<GCommand*>(it->current());
        if (!child) continue;
        // A page store nested here takes the on-disk branch in its own call and is written back
        // there.
        if (child->asComposite()) {
            setPageCopies(GCommandPtr(child), copies);
            continue;
        }
        GValueAttribute* held = framework::findValueAttribute(child->payload(), driver::kAttrPageCopies);
        if (held && held->value() != value) held->setValue(value);
    }
}

void askFrontsCopies(const GCommandPtr& front, const GCommandPtr& back) {
    if (const uint16_t copies = pageStartCopies(front)) setPageCopies(back, copies);
}

void askFrontsDuplex(const GCommandPtr& front, const GCommandPtr& back) {
    SpooledPageStart backStart(back);
    GObject* settings = backStart.start ? backStart.start->payload() : nullptr;
    if (!settings) return;
    auto* own = dynamic_cast<GValueAttribute*>(settings->findById(driver::kAttrDuplex));
    if (own && own->value() == 0) return;
    const SpooledPageStart frontStart(front);
    GObject* frontSettings = frontStart.start ? frontStart.start->payload() : nullptr;
    const auto* frontOwn =
        dynamic_cast<GValueAttribute*>(frontSettings ? frontSettings->findById(driver::kAttrDuplex) : nullptr);
    if (frontOwn && frontOwn->value() == 0) return;
    if (!own && !frontOwn) return;
    // Neither side is 0 here. With a back of 1 and a front of 2 the back becomes 2; with a back of
    // 1 and a front that says nothing the back's value is removed; with a silent back and a front
    // of 2 the back gains a 2.
    if (own && frontOwn)
        own->setValue(frontOwn->value());
    else if (own)
        framework::releaseObject(settings->remove(own));
    else
        // A front that tells its own binding (an N-up sheet turned otherwise
        // than the first) has its back, which starts the sheet, tell it.
        settings->insert(new GValueAttribute(frontOwn->value(), driver::kAttrDuplex));
    backStart.writeBack();
}

}  // namespace filters
