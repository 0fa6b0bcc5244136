#include "filters/spooled_page.h"

#include "framework/class_ids.h"
#include "graphics/command.h"
#include "graphics/state_command.h"

namespace filters {

SpooledCommand::SpooledCommand(const GCommandPtr& page, RWCollectableId kind) : page_(page), kind_(kind) {
    if (!page) return;
    if (page->isA() == classid::GCommandCompositeOnDisk) {
        onDisk_ = true;
        stored_ = page->findRefByClass(kind);
        command = dynamic_cast<GCommand*>(stored_.get());
    } else {
        command = dynamic_cast<GCommand*>(page->findByClass(kind));
    }
}

void SpooledCommand::writeBack() {
    if (stored_ && command) page_->replaceRefByClass(kind_, stored_);
}

SpooledPageStart::SpooledPageStart(const GCommandPtr& page)
    : SpooledCommand(page, classid::GPageStart), start(dynamic_cast<GPageStart*>(command)) {}

}  // namespace filters
