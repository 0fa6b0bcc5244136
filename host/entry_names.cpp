/*
 * Maps an engine function index to its entry point's name by searching a fixed table, which also
 * serves as the list of known indexes.
 */
#include "entry_names.h"

namespace {

struct EntryName {
    ULONG index;
    const char* name;
};

// DriverModule::enable refuses a driver whose table uses an index not listed here, so supporting
// another entry point needs a row. Row order does not matter as long as each index appears once.
const EntryName kEntryNames[] = {
    {INDEX_DrvEnablePDEV, "DrvEnablePDEV"},
    {INDEX_DrvCompletePDEV, "DrvCompletePDEV"},
    {INDEX_DrvDisablePDEV, "DrvDisablePDEV"},
    {INDEX_DrvEnableSurface, "DrvEnableSurface"},
    {INDEX_DrvDisableSurface, "DrvDisableSurface"},
    {INDEX_DrvResetPDEV, "DrvResetPDEV"},
    {INDEX_DrvRealizeBrush, "DrvRealizeBrush"},
    {INDEX_DrvDitherColor, "DrvDitherColor"},
    {INDEX_DrvStrokePath, "DrvStrokePath"},
    {INDEX_DrvFillPath, "DrvFillPath"},
    {INDEX_DrvStrokeAndFillPath, "DrvStrokeAndFillPath"},
    {INDEX_DrvPaint, "DrvPaint"},
    {INDEX_DrvBitBlt, "DrvBitBlt"},
    {INDEX_DrvCopyBits, "DrvCopyBits"},
    {INDEX_DrvStretchBlt, "DrvStretchBlt"},
    {INDEX_DrvTextOut, "DrvTextOut"},
    {INDEX_DrvEscape, "DrvEscape"},
    {INDEX_DrvDrawEscape, "DrvDrawEscape"},
    {INDEX_DrvSendPage, "DrvSendPage"},
    {INDEX_DrvStartPage, "DrvStartPage"},
    {INDEX_DrvEndDoc, "DrvEndDoc"},
    {INDEX_DrvStartDoc, "DrvStartDoc"},
    {INDEX_DrvDestroyFont, "DrvDestroyFont"},
    {INDEX_DrvFontManagement, "DrvFontManagement"},
    {INDEX_DrvStartBanding, "DrvStartBanding"},
    {INDEX_DrvNextBand, "DrvNextBand"},
};

}  // namespace

// The result points to a string literal: it stays valid for the whole run and is not to be freed.
const char* entryPointName(ULONG index) {
    for (const EntryName& e : kEntryNames) {
        if (e.index == index) return e.name;
    }
    return nullptr;
}
