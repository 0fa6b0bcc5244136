#include "fonts/ttflplnt.h"

void GTTFontPoolNT::createSingleton() {
    if (instance()) return;
    setInstance(new GTTFontPoolNT);
}
