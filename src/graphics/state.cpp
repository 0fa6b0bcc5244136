/*
 * Keeps a set of graphics attributes in which insert and assign look up a child by its type code
 * and id before adding one. A new key is added, while a known key leaves the present child or
 * replaces it in place. Assigning a state of the same type and id merges it child by child,
 * descending into nested states; any other object goes in whole as a child. Objects newly taken in
 * by assign are enabled, those given to insert directly are not.
 */
#include "graphics/state.h"

#include "framework/fields.h"
#include "framework/object_registry.h"
#include "graphics/command.h"
#include "graphics/graphics_ids.h"

namespace {

const framework::GClassRegistration kStateClasses[] = {
    {classid::GState, "GState", &GState::createInstance},
};
framework::GClassGroup g_stateClasses(kStateClasses);

}  // namespace

GState::GState() = default;

GState::GState(const uint32_t& id) : GAttributeComposite(id) {}

GState::GState(const GState& other) = default;

GState& GState::operator=(const GState& other) {
    GAttributeComposite::operator=(other);
    return *this;
}

GState::~GState() = default;

QV_DEFINE_PERSISTENT(GState, GAttributeComposite, classid::GState)
QV_DEFINE_STORED_FIELDS(GState, GAttributeComposite)

int64_t GState::indexOfKey(RWCollectableId typeCode, uint32_t id) const {
    const GChildVector& list = children();
    for (uint32_t i = 0; i < list.count(); ++i) {
        const GObject* child = list.at(i);
        if (child && child->typeCode() == typeCode && child->id() == id) return i;
    }
    return -1;
}

void GState::insert(GObject* attribute) {
    if (!attribute) return;
    const int64_t index = indexOfKey(attribute->typeCode(), attribute->id());
    if (index < 0) {
        GAttributeComposite::insert(attribute);
        return;
    }
    GObject* present = children().at(static_cast<uint32_t>(index));
    // Inserting the object already held must stop here: it equals itself and would otherwise be
    // released as a refused duplicate.
    if (present == attribute) return;
    if (present->equals(*attribute)) {
        // The attribute may be someone's live object (the payload of the
        // command being merged): it goes only when nobody holds it.
        graphics::releaseRefused(attribute);
        return;
    }
    // Replacing at the same index keeps the order of the other children.
    putChildAt(static_cast<uint32_t>(index), attribute);
}

int32_t GState::assign(const GEnableable* other) { return other ? assign(*other) : 0; }

int32_t GState::assign(const GEnableable& other) {
    if (&other == this) return 0;
    // Sharing adds references to the other's children: the const of the
    // argument only promises that the other keeps what it holds.
    auto& source = const_cast<GEnableable&>(other);

    const auto* sourceState = dynamic_cast<const GAttributeComposite*>(&other);
    if (!sourceState || other.typeCode() != typeCode() || other.id() != id()) {
        const bool wasHere = children().indexOf(&source) >= 0;
        insert(&source);
        // Insert may have kept an equal child and released the source, so the source is enabled
        // only if it is now a child and was not one before.
        if (!wasHere && children().indexOf(&source) >= 0) source.enable();
        return 0;
    }

    for (uint32_t i = 0; i < sourceState->entries(); ++i) {
        auto* child = dynamic_cast<GEnableable*>(sourceState->at(i));
        if (!child) continue;
        const int64_t index = indexOfKey(child->typeCode(), child->id());
        if (index < 0) {
            // The lookup has just shown the key to be absent, so the base insert is called without
            // searching again.
            GAttributeComposite::insert(child);
            if (children().indexOf(child) >= 0) child->enable();
            continue;
        }
        GObject* present = children().at(static_cast<uint32_t>(index));
        // A nested state is merged rather than replaced, so its children whose keys the other
        // lacks survive.
        if (present->isA() == classid::GState) {
            static_cast<GState*>(present)->assign(*child);
            continue;
        }
        // A child that is shared already or does not differ stays as it is and is not enabled
        // again.
        if (present == child || !present->differs(*child)) continue;
        if (putChildAt(static_cast<uint32_t>(index), child)) child->enable();
    }
    return 0;
}

// Writes a version word even without fields, because readOwnFields consumes one; dropping it on
// one side would shift everything read after it.
void GState::writeOwnFields(GFieldWriter& out) const { out.version(graphics::kStateVersion); }

void GState::readOwnFields(GFieldReader& in) {
    // The level has no fields: its version word is read and its value
    // ignored.
    uint32_t version = 0;
    in.version(version);
}

namespace graphics {
bool registerStateClasses() { return g_stateClasses.registerClasses(&framework::unregisterGroup<g_stateClasses>); }
}  // namespace graphics
