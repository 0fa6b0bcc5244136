/*
 * Implements a graphic that owns an ordered list of child graphics. Copying, comparing and making
 * data private all walk that list and hand the work to the children's own virtual methods, so
 * nested composites are handled by recursion. The base class keeps the list and its stored form;
 * acceptsChild decides what may enter it.
 */
#include "graphics/graphic_composite.h"

#include "framework/fields.h"
#include "framework/object_registry.h"

namespace {

const framework::GClassRegistration kGraphicCompositeClasses[] = {
    {classid::GGraphicComposite, "GGraphicComposite", &GGraphicComposite::createInstance},
};
framework::GClassGroup g_graphicCompositeClasses(kGraphicCompositeClasses);

}  // namespace

QV_DEFINE_PERSISTENT(GGraphicComposite, GGraphicCompositeBase, classid::GGraphicComposite)

GGraphicComposite::GGraphicComposite(const GGraphicComposite& other) : GGraphicCompositeBase(other) {
    // A copy of a graphic is equal to its source: it keeps the id.
    setId(other.id());
}

GGraphicComposite::~GGraphicComposite() = default;

GObject* GGraphicComposite::deepCopy() {
    auto* result = dynamic_cast<GGraphicComposite*>(copy());
    if (!result) return nullptr;
    // copy() has filled the list with the shared children. Without this, a composite of A and B
    // would give A, B, A', B' instead of A', B'.
    result->children().clear();
    for (uint32_t i = 0; i < children().entries(); ++i) {
        GObject* child = children().at(i);
        // An empty entry is skipped, not treated as a failed copy.
        if (!child) continue;
        GObject* childCopy = child->deepCopy();
        if (!childCopy) {
            // Half a copy would pass for the whole: none at all is answered.
            delete result;
            return nullptr;
        }
        if (!result->children().append(childCopy)) {
            // The list did not take this copy, so it is freed separately from result.
            delete childCopy;
            delete result;
            return nullptr;
        }
    }
    return result;
}

bool GGraphicComposite::equals(const GObject& other) const {
    if (this == &other) return true;
    // The exact class is compared, so a GPathGraphic never equals a plain composite, even with the
    // same children. The walk over the children comes last, once the cheaper tests have passed.
    if (other.isA() != isA() || !GGraphic::equals(other)) return false;
    const auto* composite = dynamic_cast<const GGraphicComposite*>(&other);
    return composite && sameChildrenAs(*composite);
}

bool GGraphicComposite::acceptsChild(const GObject& object) const { return object.isKindOf(classid::GGraphic); }

// No base version is called, so this loop reaches the children only.
void GGraphicComposite::makeDataPrivate() {
    for (uint32_t i = 0; i < children().entries(); ++i)
        if (auto* child = dynamic_cast<GCommand*>(children().at(i))) child->makeDataPrivate();
}

uint16_t GGraphicComposite::accept(GPeripheral&) { return 0; }

QV_DEFINE_STORED_FIELDS(GGraphicComposite, GGraphicCompositeBase)

void GGraphicComposite::writeOwnFields(GFieldWriter& out) const { writeListFields(out, graphics::kGraphicCompositeVersion); }

// Takes the same version constant as writeOwnFields; the two must change together.
void GGraphicComposite::readOwnFields(GFieldReader& in) { readListFields(in, graphics::kGraphicCompositeVersion); }

namespace graphics {
bool registerGraphicCompositeClasses() {
    return g_graphicCompositeClasses.registerClasses(&framework::unregisterGroup<g_graphicCompositeClasses>);
}
}  // namespace graphics
