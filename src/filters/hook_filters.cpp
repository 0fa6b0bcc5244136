#include "filters/hook_filters.h"

#include "driver/device.h"
#include "driver/extension_manager.h"
#include "filters/filter_ids.h"
#include "framework/class_ids.h"
#include "framework/object_registry.h"
#include "graphics/document_command.h"
#include "pipeline/command_composite_on_disk.h"

namespace {

const framework::GClassRegistration kHookFiltersClasses[] = {
    {classid::GAAFilter1, "GAAFilter1", &GAAFilter1::createInstance},
    {classid::GAAFilter2, "GAAFilter2", &GAAFilter2::createInstance},
};
framework::GClassGroup g_hookFiltersClasses(kHookFiltersClasses);

// The id of the second hook's answer to a boundary of this kind (0: the
// document end, which is answered in place).
uint32_t answerMark(RWCollectableId kind) {
    return kind == classid::GPageStart ? filters::kSecondHookStartAnswer
           : kind == classid::GPageEnd ? filters::kSecondHookEndAnswer
                                       : 0;
}

// The boundary an earlier answer was made for: the page start or end
// inside it.
GCommand* answeredBoundary(GObject& answer) {
    const RWCollectableId kind =
        answer.id() == filters::kSecondHookStartAnswer ? classid::GPageStart : classid::GPageEnd;
    GObjectPtr found = answer.findRefByClass(kind);
    return dynamic_cast<GCommand*>(found.get());
}

}  // namespace

GHookFilter::~GHookFilter() = default;

void GHookFilter::takeDevice(GCommand& documentStart) {
    GDevice* device = static_cast<GDocumentStart&>(documentStart).device();
    if (!device) return;
    device_ = device;
    manager_ = device->extensionManager();
}

GCommandPtr GHookFilter::pageEvent(GCommandPtr& cmd, int second) {
    if (!manager_) return cmd;
    GCommandPtr out = cmd->isA() == classid::GPageStart ? manager_->startPage(cmd, second)
                                                        : manager_->endPage(cmd, second);
    return out ? out : cmd;
}

QV_DEFINE_PERSISTENT(GAAFilter1, GPeripheral, classid::GAAFilter1)
GAAFilter1::GAAFilter1() : GHookFilter(classid::GAAFilter1) {}
GAAFilter1::~GAAFilter1() = default;

GCommandPtr GAAFilter1::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    switch (cmd->isA()) {
    case classid::GDocumentStart:
        takeDevice(*cmd);
        if (manager_) manager_->startDocument(cmd.get());
        return cmd;
    case classid::GPageStart:
    case classid::GPageEnd:
        return pageEvent(cmd, 0);
    default:
        return cmd;
    }
}

QV_DEFINE_PERSISTENT(GAAFilter2, GPeripheral, classid::GAAFilter2)
GAAFilter2::GAAFilter2() : GHookFilter(classid::GAAFilter2) {}
GAAFilter2::~GAAFilter2() = default;

GCommandPtr GAAFilter2::filterCommand(GCommandPtr& cmd) {
    if (!cmd) return cmd;
    switch (cmd->isA()) {
    case classid::GDocumentStart:
        takeDevice(*cmd);
        return cmd;
    case classid::GDocumentEnd:
        if (manager_) manager_->endDocument(cmd.get());
        return cmd;
    case classid::GPageStart:
    case classid::GPageEnd: {
        // Its answer is marked, so that a page met again is told from one
        // met first (see processCommand).
        GCommandPtr out = pageEvent(cmd, 1);
        if (out && out.get() != cmd.get()) out->setId(answerMark(cmd->isA()));
        return out;
    }
    default:
        return cmd;
    }
}

GCommand* GAAFilter2::processCommand(GCommand* cmd) {
    if (!cmd || !isActive()) return cmd;
    cmd->clearChanged();
    GCommandPtr command(cmd);
    switch (cmd->isA()) {
    case classid::GCommandComposite:
        // Deviation: an answer of this filter met again (a page handed on
        // more than once, as a driver copy) is answered afresh from its
        // boundary instead of walked into, which would answer the boundary
        // inside it again and print the modules' data once more each time.
        if (cmd->id() == filters::kSecondHookStartAnswer || cmd->id() == filters::kSecondHookEndAnswer) {
            if (GCommand* boundary = answeredBoundary(*cmd)) {
                GCommandPtr in(boundary);
                command = filterCommand(in);
            }
            break;
        }
        command = processComposite(command);
        break;
    case classid::GCommandCompositeOnDisk: {
        // Without a module the boundaries go on as they are: the stored page
        // is neither read nor written here.
        if (!manager_ || !manager_->hasModules()) break;
        auto* store = static_cast<GCommandCompositeOnDisk*>(cmd);
        // Deviation: the copies of a page share one store, met once a copy.
        // An answer written into it at an earlier visit is replaced whole by
        // this visit's, made from the boundary inside it, where looking the
        // boundary up by its class and answering it where it stands added
        // this visit's data to the earlier's (a page of three driver copies
        // carried the modules' data three times).
        for (RWCollectableId kind : {classid::GPageStart, classid::GPageEnd, classid::GDocumentEnd}) {
            const uint32_t mark = answerMark(kind);
            GObjectPtr earlier = mark ? store->findRefById(mark) : GObjectPtr();
            GObjectPtr found = store->findRefByClass(kind);
            GCommand* element = earlier ? answeredBoundary(*earlier) : dynamic_cast<GCommand*>(found.get());
            if (!element) continue;
            GCommandPtr in(element);
            GCommandPtr out = filterCommand(in);
            if (!out) continue;
            if (earlier)
                store->replaceRefById(mark, GObjectPtr(out.get()));
            else
                store->replaceRefByClass(kind, GObjectPtr(out.get()));
            store->setChanged(1);
        }
        if (!store->hasError()) store->close();
        break;
    }
    case classid::GDocumentStart:
    case classid::GDocumentEnd:
    case classid::GPageStart:
    case classid::GPageEnd:
        command = filterCommand(command);
        break;
    default:
        break;
    }
    GCommand* result = command.get();
    command.release();
    return result;
}

namespace filters {
bool registerHookFilterClasses() { return g_hookFiltersClasses.registerClasses(&framework::unregisterGroup<g_hookFiltersClasses>); }
}  // namespace filters
