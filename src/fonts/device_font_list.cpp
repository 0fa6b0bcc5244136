#include "fonts/device_font_list.h"

GDeviceFontListComposite::GDeviceFontListComposite() : MPersistentComposite(fonts::kDeviceFontListCompositeId) {}

GDeviceFontListComposite::~GDeviceFontListComposite() = default;

QV_DEFINE_PERSISTENT(GDeviceFontListComposite, MPersistentComposite, classid::GDeviceFontListComposite)

void GDeviceFontListComposite::addList(GObject* list) {
    if (list) insert(list);
}

GObject* GDeviceFontListComposite::findListById(uint32_t id) { return findById(id); }

GObject* GDeviceFontListComposite::removeListById(uint32_t id) { return removeById(id); }

uint32_t GDeviceFontListComposite::listCount() const { return entries(); }
