// Text output on the Windows NT device.
#include "winnt/device_nt.h"

BOOL GDeviceNT::textOut(STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*, BRUSHOBJ*, POINTL*, MIX) {
    return FALSE;
}

ULONG GDeviceNT::fontManagement(FONTOBJ*, ULONG, ULONG, void*, ULONG, void*) { return 0; }
