// Where the PostScript job takes its set-up from: the job settings at
// document start and the page settings at every page start fill the
// document state's page-device entries, set-up lines and modes.
#pragma once

#include <cstdint>
#include <string>

#include "framework/framework_ids.h"
#include "pipeline/pipeline_ids.h"
#include "postscript/pslib_document.h"

class GMedia;
class GObject;

namespace postscript {

// Setting and configuration-list ids only the PostScript generator reads.
// The others it reads have their names in the layers below: the driver's
// (driver_ids.h: copies, duplex, trays, media, colour mode, extended print
// area, TrueType handling, raw mode, the rendering and set-up lines the
// device copies into the document, coordinate switching, the tray and paper
// lists), the framework's (colour-smart choices and their association
// lists, the resolution mode) and the pipeline's (ids more than one
// page-language generator reads).
namespace setting {
inline constexpr uint32_t kAsciiData = 574;
inline constexpr uint32_t kMirror = 575;
inline constexpr uint32_t kNegative = 576;
inline constexpr uint32_t kControlDBefore = 577;
inline constexpr uint32_t kControlDAfter = 578;
inline constexpr uint32_t kAscii85 = 580;
inline constexpr uint32_t kErrorHandler = 581;
// The configuration lists giving the set-up lines that job settings 605
// and 608 choose.
inline constexpr uint32_t kSetupLine1List = 607;
inline constexpr uint32_t kSetupLine2List = 609;
inline constexpr uint32_t kLandscapeRotates = 954;
}  // namespace setting

// The generator's class, stored form and fixed values.
inline constexpr const char* kGeneratorClassName = "GPostScript";
inline constexpr uint32_t kGeneratorVersion = 1;
// The sink asks the channel whether it closed while fewer bytes than this
// were written, and after every further run of this many.
inline constexpr uint32_t kPollInterval = 100000;
// Header-download kind that sends the standard procset again.
inline constexpr int32_t kDownloadHeaderAgain = 19;
// DEVMODE option flags.
inline constexpr uint32_t kFlagKeepApplicationState = 0x1;
inline constexpr uint32_t kFlagDeviceFontsOnly = 0x40000000;
// Status of a job the generator could not make its context for.
inline constexpr uint16_t kStatusNoContext = 3;
// Status of a drawing that went without memory it needed.
inline constexpr uint16_t kStatusNoMemory = 3;
// Status of a raster whose compressed data do not expand to its rows.
inline constexpr uint16_t kStatusBadRaster = pipeline::kBadRasterStatus;

// What the generator keeps of the job settings besides the document state.
struct JobChoices {
    int32_t raw = 0;
    int32_t colour = 0;
    int32_t smoothing = 1;
    int32_t preRenderingEnhance = 0;
    int16_t ascii85 = 1;
    int16_t textDownloadMode = 2;
    int16_t trueTypeHandling = 1;
    uint16_t resolutionX = 600;
    uint16_t resolutionY = 600;
};

struct DocumentInputs {
    GObject* job = nullptr;            // the job settings
    GObject* configuration = nullptr;  // the merged configuration
    bool deviceFontsOnly = false;      // the DEVMODE asks for printer fonts only
    bool fontDownloadDefault = false;  // the printer downloads TrueType by default
    bool printerDoesLayout = false;    // the device reports that the printer lays pages out
};

// Document start: the modes, set-up lines and page-device entries of the job.
JobChoices applyDocumentSettings(DocumentState& state, const DocumentInputs& inputs);

// What the previous page of the document chose.
struct PreviousPage {
    int32_t paperSource = -1;
    int32_t sides = 0;  // the sides begun before this page
    std::string mediaType;
};

// The media description of a page: page setting 259, else job setting 259.
GMedia* pageMedia(GObject* page, GObject* job);

// Page start outside raw mode: copies, orientation, duplex, paper source,
// media type, landscape handling and page size (612 x 792 points without a
// media description). `own`: the page start's own settings.
void applyPageSettings(DocumentState& state, GObject* page, GObject* job, GObject* configuration,
                       PreviousPage& previous, GObject* own = nullptr);

}  // namespace postscript
