// The helpers the composite stages share: the merge of the child states
// (default states before current ones) and the hand-over of a command to
// every child.
#include <string>
#include <vector>

#include "chain_test_support.h"

#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/state.h"
#include "pipeline/composite_children.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"

namespace {

using namespace chaintest;
using namespace graphicstest;

constexpr uint32_t kSetting = 7001;

// A state of id 243 holding a graphics sub-state (244) with the setting.
GState* stateWith(GState* graphics) {
    auto* state = new GState(pipeline::kPeripheralStateId);
    state->insert(graphics);
    return state;
}

GState* graphicsWith(int16_t value) {
    auto* graphics = new GState(graphics::kGraphicsStateId);
    graphics->insert(new GValueAttribute(value, kSetting));
    return graphics;
}

int16_t settingIn(GState* state) {
    GObject* graphics = state ? state->findById(graphics::kGraphicsStateId) : nullptr;
    auto* value = dynamic_cast<GValueAttribute*>(graphics ? graphics->findById(kSetting) : nullptr);
    return value ? value->value() : -1;
}

using CompositeChildrenTest = ChainTest;

// When the first child's default and current states hold one and the same
// graphics sub-state, the merged default and current states share it, and
// what the next child brings is merged into it twice: the current state
// merged last keeps the job's current setting rather than its default.
TEST_F(CompositeChildrenTest, TheCurrentStatesAreMergedAfterTheDefaultOnes) {
    GObjectPtr composite(new GPeripheralComposite);
    auto* first = new RecordingStage("first");
    auto* second = new RecordingStage("second");
    auto* composer = static_cast<GPeripheralComposite*>(composite.get());
    composer->insert(first);
    composer->insert(second);

    GState* shared = graphicsWith(1);
    first->setDefaultState(stateWith(shared));
    first->setCurrentState(stateWith(shared));
    second->setDefaultState(stateWith(graphicsWith(2)));
    second->setCurrentState(stateWith(graphicsWith(3)));

    pipeline::shareMergedStates(*composer);

    EXPECT_EQ(settingIn(composer->currentState()), 3);
    for (GPeripheral* child : {static_cast<GPeripheral*>(first), static_cast<GPeripheral*>(second)}) {
        EXPECT_EQ(child->currentState(), composer->currentState());
        EXPECT_EQ(child->defaultState(), composer->defaultState());
    }
}

// Every child processes the command in order; the command stays the
// caller's.
TEST_F(CompositeChildrenTest, EveryChildSeesTheCommandInOrder) {
    GObjectPtr composite(new GPeripheralComposite);
    auto* composer = static_cast<GPeripheralComposite*>(composite.get());
    composer->insert(new RecordingStage("a"));
    composer->insert(new RecordingStage("b"));
    GCommandPtr command(new GDocumentStart);
    pipeline::showToChildren(*composer, *command);
    const std::string start = commandName(classid::GDocumentStart);
    EXPECT_EQ(g_events, (std::vector<std::string>{"a:" + start, "b:" + start}));
}

}  // namespace
