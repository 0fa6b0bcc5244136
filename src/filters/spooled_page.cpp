#include "filters/spooled_page.h"

#include "framework/class_ids.h"
#include "graphics/command.h"
#include "graphics/state_command.h"

namespace filters {

SpooledPageStart::SpooledPageStart(const GCommandPtr& page) : page_(page) {
    if (!page) return;
    if (page->isA() == classid::GCommandCompositeOnDisk) {
        onDisk_ = true;
        stored_ = page->findRefByClass(classid::GPageStart);
        start = dynamic_cast<GPageStart*>(stored_.get());
    } else {
        start = dynamic_cast<GPageStart*>(page->findByClass(classid::GPageStart));
    }
}

void SpooledPageStart::writeBack() {
    if (stored_ && start) page_->replaceRefByClass(classid::GPageStart, stored_);
}

}  // namespace filters
