/*
 * Gives a list of commands its equality, child filter, changed flag and stored form, leaving the
 * list handling itself to the base class. The hooks decide which objects may become elements and
 * raise the changed flag, which a successful restore clears again.
 */
#include "graphics/command_composite.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {

const framework::GClassRegistration kCommandCompositeClasses[] = {
    {classid::GCommandComposite, "GCommandComposite", &GCommandComposite::createInstance},
};
framework::GClassGroup g_commandCompositeClasses(kCommandCompositeClasses);

}  // namespace

QV_DEFINE_PERSISTENT(GCommandComposite, GCommandCompositeBase, classid::GCommandComposite)

GCommandComposite::~GCommandComposite() = default;

bool GCommandComposite::equals(const GObject& other) const {
    if (this == &other) return true;
    if (other.isA() != isA() || !GCommand::equals(other)) return false;
    // The element lists compare as composites of the same kind and id.
    return sameChildrenAs(static_cast<const GCommandComposite&>(other));
}

bool GCommandComposite::acceptsChild(const GObject& object) const { return object.isKindOf(classid::GCommand); }

void GCommandComposite::listChanged() { setChanged(1); }

void GCommandComposite::makeDataPrivate() {
    // A nested composite is itself a GCommand, so the call runs on down through its own elements.
    for (uint32_t i = 0; i < children().entries(); ++i)
        if (auto* element = dynamic_cast<GCommand*>(children().at(i))) element->makeDataPrivate();
}

QV_DEFINE_STORED_FIELDS(GCommandComposite, GCommandCompositeBase)

void GCommandComposite::writeOwnFields(GFieldWriter& out) const { writeListFields(out, graphics::kCommandCompositeVersion); }

void GCommandComposite::readOwnFields(GFieldReader& in) {
    // A restore that is refused leaves the changed flag as it stands; a list that was read counts
    // as unchanged.
    if (readListFields(in, graphics::kCommandCompositeVersion)) clearChanged();
}

namespace graphics {
bool registerCommandCompositeClasses() {
    return g_commandCompositeClasses.registerClasses(&framework::unregisterGroup<g_commandCompositeClasses>);
}
}  // namespace graphics
