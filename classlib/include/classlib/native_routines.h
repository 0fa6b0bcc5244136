// The native file and string routines of the engine's built-in "ntdll.dll"
// image, in one table for the whole driver: the binary file class reaches
// its files through it, and so do the handle calls of the driver's
// kernel-mode file layer, whose start-up fills the table and whose exit
// callback empties it again, unloading the image at driver unload.
//
// The table is written only by `load` and `unload` (at start-up and unload)
// and by the first use of an empty table through `routinesOnUse`.
#pragma once

#include "engine/ddi.h"

namespace rwnative {

struct Routines {
    HANDLE image = nullptr;
    PFN_ZwCreateFile ZwCreateFile = nullptr;
    PFN_ZwClose ZwClose = nullptr;
    PFN_ZwReadFile ZwReadFile = nullptr;
    PFN_ZwWriteFile ZwWriteFile = nullptr;
    PFN_ZwQueryInformationFile ZwQueryInformationFile = nullptr;
    PFN_ZwSetInformationFile ZwSetInformationFile = nullptr;
    PFN_RtlAnsiStringToUnicodeString RtlAnsiStringToUnicodeString = nullptr;
    PFN_RtlFreeUnicodeString RtlFreeUnicodeString = nullptr;
    PFN_RtlInitAnsiString RtlInitAnsiString = nullptr;
    PFN_RtlInitUnicodeString RtlInitUnicodeString = nullptr;
    PFN_RtlConvertLongToLargeInteger RtlConvertLongToLargeInteger = nullptr;
    PFN_RtlLargeIntegerAdd RtlLargeIntegerAdd = nullptr;
    PFN_RtlLargeIntegerSubtract RtlLargeIntegerSubtract = nullptr;
};

// Loads the image and looks up every routine; the new table then takes the
// place of the one held before, whose image is unloaded. When any routine
// is missing the image is unloaded and the table left empty (the one before
// is given up too). Answers whether the table is filled.
bool load(const WCHAR* imageName = u"ntdll.dll");
// Unloads the image and empties the table.
void unload();
// The table as it stands: empty before a load and after an unload (the
// handle calls of the file layer then fail).
const Routines& routines();
// The table, loaded first when it is empty: the binary file class is also
// used where the driver's start-up does not run (the model tool, tests of
// the class library), and a file still open at unload is closed through it.
const Routines& routinesOnUse();

// How many opens through the table failed because every file handle the
// process (or the system) may have was in use. The driver answers a spool
// file it could not make or open as a full disk or a damaged page; a caller
// that sees this count move across an operation knows the limit stopped it
// instead. The openers report each status they meet.
uint32_t handleShortages();
void noteOpenStatus(NTSTATUS status);

}  // namespace rwnative
