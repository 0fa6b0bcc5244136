#include "fonts/device_font_list.h"

GDeviceFontListComposite::GDeviceFontListComposite() : MPersistentComposite(fonts::kDeviceFontListCompositeId) {}

GDeviceFontListComposite::~GDeviceFontListComposite() = default;

GObject* GDeviceFontListComposite::newSpecies() const { return new GDeviceFontListComposite; }

GObject* GDeviceFontListComposite::copy() const { return new GDeviceFontListComposite(*this); }

RWCollectableId GDeviceFontListComposite::isA() const { return classid::GDeviceFontListComposite; }

bool GDeviceFontListComposite::isKindOf(RWCollectableId classId) const {
    return classId == classid::GDeviceFontListComposite || MPersistentComposite::isKindOf(classId);
}

void GDeviceFontListComposite::addList(GObject* list) {
    if (list) insert(list);
}

GObject* GDeviceFontListComposite::findListById(uint32_t id) { return findById(id); }

GObject* GDeviceFontListComposite::removeListById(uint32_t id) { return removeById(id); }

uint32_t GDeviceFontListComposite::listCount() const { return entries(); }
