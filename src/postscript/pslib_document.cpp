/*
 * Formats the frame of a PostScript job and tracks what the job has already been given. Setters
 * store a choice and raise a changed or pending flag; beginDocument and beginPage write what is
 * pending, and the writers clear the flags, so an entry goes out once per change. Procsets have
 * two bit masks, downloaded and open, plus a stack that makes them close in reverse order of
 * opening. The usual order is setters, beginDocument, then beginPage and endPage for each page,
 * then endDocument. Output is appended to the caller's string.
 */
#include "postscript/pslib_document.h"

#include <algorithm>
#include <cstdio>

#include "postscript/pslib_encode.h"
#include "postscript/pslib_resources.h"

namespace postscript {

namespace {

constexpr const char* kErrorHandlerName = "QV_PS_ErrorHandler 1.0 0";

const char* truth(bool value) { return value ? "true" : "false"; }

// Anything but index 0 gives the second text, so sendProcset turns index 2 into 0 before it asks.
std::string_view procsetText(int32_t index) {
    return index == kProcsetStandard ? standardProcsetText() : win35ProcsetText();
}

void appendResourceLine(const ProcsetEntry& entry, std::string& out) {
    out += entry.name;
    out += ' ';
    out += entry.version;
    out += ' ';
    out += entry.revision;
    out += "\r\n";
}

}  // namespace

const std::array<ProcsetEntry, 3>& procsetTable() {
    static const std::array<ProcsetEntry, 3> table = {{
        {"QV_Standard_Proc", "1.0", "0"},
        {"MS_Win35_Proc", "3", "1"},
        {"", "", ""},
    }};
    return table;
}

int procsetName(int32_t index, std::string& name) {
    if (index < 0 || index > 2) {
        name.clear();
        return kStatusNoProcset;
    }
    name = procsetTable()[size_t(index)].name;
    return kStatusOk;
}

void DocumentState::reset() {
    const int32_t keptPages = pageCount;
    const int32_t keptPageLinesSet = pageSetupLinesSet;
    const std::array<std::string, 6> keptPageLines = pageSetupLines;
    const int32_t kept1Set = setupLine1Set, kept2Set = setupLine2Set;
    const std::string kept1 = setupLine1, kept2 = setupLine2;
    *this = DocumentState();
    pageCount = keptPages;
    pageSetupLinesSet = keptPageLinesSet;
    pageSetupLines = keptPageLines;
    setupLine1Set = kept1Set;
    setupLine1 = kept1;
    setupLine2Set = kept2Set;
    setupLine2 = kept2;
}

void DocumentState::setTitle(const std::string& text) { title = commentText(text); }

// The pending flag goes up even when include is 0. beginDocument uses errorHandler to decide on
// the handler resource, but the pending flag to decide on the language-level check, so the check
// is written in either case.
void DocumentState::setErrorHandler(int32_t include) {
    errorHandler = include;
    errorHandlerPending = 1;
}

void DocumentState::setSetupLine1(const std::string& text) {
    setupLine1 = text;
    setupLine1Set = 1;
}

void DocumentState::setSetupLine2(const std::string& text) {
    setupLine2 = text;
    setupLine2Set = 1;
}

void DocumentState::setPageSetupLines(const std::array<std::string, 6>& lines) {
    pageSetupLines = lines;
    pageSetupLinesSet = 1;
}

// Marks the entry without comparing, so setting the same resolution again writes HWResolution
// again.
void DocumentState::setResolution(uint16_t x, uint16_t y) {
    resolutionX = x;
    resolutionY = y;
    resolutionChanged = 1;
    pageDevicePending = 1;
}

void DocumentState::setNumCopies(int32_t count) {
    if (count > 0) mark(numCopies, count);
}

void DocumentState::setMediaPosition(int32_t position) {
    // These two values are stored without raising a flag, so on their own they cause no
    // MediaPosition entry and no new page device.
    if (position == 254 || position == 255) {
        mediaPosition.value = position;
        return;
    }
    mark(mediaPosition, position);
}

void DocumentState::setMediaType(const std::string& name) {
    mediaType = name;
    mediaTypeChanged = 1;
    pageDevicePending = 1;
}

// A turn flags the page size too, but leaves pageWidth and pageHeight as they are; they follow the
// new orientation only when setPageSize is called afterwards.
void DocumentState::setOrientation(uint8_t code) {
    if (code == orientation) return;
    orientation = code;
    pageSizeChanged = 1;
    pageDevicePending = 1;
}

// The order of the two arguments does not matter. With orientation 1 and landscapeRotates 0, 612
// and 792 are stored as 792 wide and 612 high; with orientation 0, or with landscapeRotates set,
// as 612 by 792. Orientation and landscapeRotates must therefore be set before this call. An
// unchanged result raises no flag, which avoids a needless setpagedevice.
void DocumentState::setPageSize(uint16_t a, uint16_t b) {
    const bool upright = orientation == 0 || orientation == 2 || landscapeRotates != 0;
    const uint16_t width = upright ? std::min(a, b) : std::max(a, b);
    const uint16_t height = upright ? std::max(a, b) : std::min(a, b);
    if (width == pageWidth && height == pageHeight) return;
    pageWidth = width;
    pageHeight = height;
    pageSizeChanged = 1;
    pageDevicePending = 1;
}

void DocumentState::setRenderingSetup(int32_t enable) {
    renderingSetup = enable;
    renderingPending = 1;
}

void DocumentState::sendProcset(int32_t index, std::string& out) {
    if (index < 0 || index > 2) return;
    // Index 2 is the request to repeat the standard procset: it maps to entry 0 and passes over
    // the downloaded check below. Indexes 0 and 1 are written only while their bit is clear.
    const int32_t entry = index == kProcsetStandardAgain ? kProcsetStandard : index;
    if (index != kProcsetStandardAgain && (downloadedProcsets & (1u << entry)) != 0) return;
    const ProcsetEntry& procset = procsetTable()[size_t(entry)];
    out += "%%BeginResource: procset ";
    appendResourceLine(procset, out);
    out += '/';
    out += procset.name;
    out += ' ';
    out += procsetText(entry);
    out += "%%EndResource\r\n";
    downloadedProcsets |= 1u << entry;
}

void DocumentState::openProcset(int32_t index, std::string& out) {
    if (index < 0 || index > 1) return;
    // A procset must be defined before it can be opened, so it is sent here unless the job already
    // has it. One that is already open is not pushed a second time.
    sendProcset(index, out);
    if ((openProcsets & (1u << index)) != 0 || openDepth >= int32_t(openStack.size())) return;
    out += procsetTable()[size_t(index)].name;
    out += " begin\r\n";
    openProcsets |= 1u << index;
    openStack[size_t(openDepth++)] = index;
}

void DocumentState::closeProcset(int32_t index, std::string& out) {
    if (index < 0 || index > 1 || (openProcsets & (1u << index)) == 0) return;
    // The PostScript operator end pops whichever dictionary is on top, so only the procset opened
    // last may be closed. A request out of order changes nothing.
    if (openDepth == 0 || openStack[size_t(openDepth - 1)] != index) return;
    out += "end\r\n";
    openProcsets &= ~(1u << index);
    --openDepth;
}

void DocumentState::beginDocument(bool ctrlD, std::string& out) {
    pageCount = 0;
    if (ctrlD) out += '\x04';
    // Control-A followed by M switches the channel to the tagged binary protocol. It has to come
    // before the header, so that the quoting of later data is understood.
    if (binary) out += "\x01\x4D";
    out += "%!PS-Adobe-3.0\r\n"
           "% Level 2 job with DSC 3.0 comments from the QV printer driver\r\n"
           "% Procedures of the drawing emitters are in the prolog\r\n"
           "%%Title: ";
    out += title.empty() ? std::string("Untitled Document") : dscTextValue(title);
    out += "\r\n"
           "%%Creator: QV/Brim PS2 Driver\r\n"
           "%%BoundingBox: (atend)\r\n"
           "%%Pages: (atend)\r\n"
           "%%PageOrder: Special\r\n"
           "%%DocumentNeededResources: (atend)\r\n"
           "%%DocumentSuppliedResources: (atend)\r\n"
           "%%DocumentData: Clean8Bit\r\n"
           "%%LanguageLevel: 2\r\n"
           "%%EndComments\r\n\r\n"
           "%%BeginProlog\r\n";
    if (errorHandler != 0) {
        out += "%%BeginResource: file ";
        out += kErrorHandlerName;
        out += "\r\n";
        out += errorHandlerText();
        out += "%%EndResource\r\n";
    }
    sendProcset(kProcsetStandard, out);
    sendProcset(kProcsetWin35, out);
    out += "%%EndProlog\r\n\r\n%%BeginSetup\r\n";
    if (setupLine1Set) out += setupLine1 + "\r\n";
    if (setupLine2Set) out += setupLine2 + "\r\n";
    writeColourModel(out);
    // An interpreter that does not define languagelevel is taken as level 1. The test runs under
    // stopped, with a mark below it, so an error in it does not end the job and cleartomark
    // removes what it left on the stack.
    if (errorHandlerPending) {
        // The line ends here, whatever follows it.
        out += "[{\r\n/languagelevel where{pop languagelevel}{1}ifelse 1 eq"
               "{(Error: This job will only work on a level 2 PostScript compatible printer) show}if\r\n"
               "} stopped cleartomark\r\n";
        errorHandlerPending = 0;
    }
    // Device entries come before the procsets are opened and before the graphics state is saved as
    // pagegstatesave, so that the saved state belongs to the device as set up.
    if (pageDevicePending) writePageDevice(out);
    if (renderingPending) writeRenderingSetup(out);
    openProcset(kProcsetStandard, out);
    openProcset(kProcsetWin35, out);
    out += "/pagegstatesave gstate def\r\n%%EndSetup\r\n";
}

void DocumentState::beginPage(std::string& out) {
    ++pageCount;
    out += "%%Page: " + std::to_string(pageCount) + " " + std::to_string(pageCount) + "\r\n";
    out += "%%BeginPageSetup\r\n";
    // The page device is part of the graphics state. Writing it before gsave keeps the new
    // settings in force after the grestore in endPage.
    if (pageDevicePending) writePageDevice(out);
    out += "gsave\r\n";
    if (pageSetupLinesSet)
        for (const std::string& line : pageSetupLines) out += line + "\r\n";
    // The transfer function turns grey g into 1 - g. erasepage then paints the page white through
    // it, which comes out black, so the background is inverted as well as the marks.
    if (negative) out += "{1 exch sub} settransfer erasepage\r\n";
    // The page's own matrix: an application's initmatrix returns to it,
    // so the application keeps the page the driver set up.
    out += "/PageMatrix matrix currentmatrix def /MOVE 1 def\r\n%%EndPageSetup\r\n";
}

void DocumentState::endPage(std::string& out) {
    appendOperator(op("AS"), true, out);
    // Matches the gsave in beginPage and undoes what the page changed in the graphics state, so
    // each beginPage needs one endPage.
    out += "grestore\r\n";
    out += "(%%[Page: " + std::to_string(pageCount) + "]%%) =\r\n";
    out += "%%PageTrailer\r\n";
}

void DocumentState::endDocument(bool ctrlD, std::string& out) {
    out += "%%Trailer\r\n"
           "%%BoundingBox: TBD - Max of all pages\r\n"
           "%%DocumentNeededResources:\r\n"
           "%%DocumentSuppliedResources:\r\n";
    if (errorHandler != 0) {
        out += "%%+ file ";
        out += kErrorHandlerName;
        out += "\r\n";
    }
    // Lists what was really sent, going by the downloaded bits. The closing empty entry is passed
    // over, since sendProcset files index 2 under bit 0 and bit 2 stays clear.
    for (size_t i = 0; i < procsetTable().size(); ++i) {
        if ((downloadedProcsets & (1u << i)) == 0) continue;
        out += "%%+ procset ";
        appendResourceLine(procsetTable()[i], out);
    }
    // Closes in reverse of the order used by beginDocument; the other way round, closeProcset
    // would refuse the standard procset while the second one is still on top.
    closeProcset(kProcsetWin35, out);
    closeProcset(kProcsetStandard, out);
    out += "%%Pages: " + std::to_string(pageCount) + "\r\n";
    out += "(%%[LastPage]%%) =\r\n%%EOF\r\n";
    if (ctrlD) out += '\x04';
}

// Writes one setpagedevice call holding just the entries whose changed flag is up. Called with no
// flag up, it still writes the call with an empty dictionary, which is why beginDocument and
// beginPage test pageDevicePending first.
void DocumentState::writePageDevice(std::string& out) {
    pageDevicePending = 0;
    std::string block = "[{\r\n<<";
    auto line = [&block](const std::string& text) { block += text + "\r\n"; };
    // Reads a flag and lowers it in one step, so an entry cannot be written and stay marked.
    auto take = [](int32_t& changed) {
        const bool was = changed != 0;
        changed = 0;
        return was;
    };
    if (take(deferredMediaSelection.changed))
        line(std::string("/DeferredMediaSelection ") + truth(deferredMediaSelection.value != 0));
    if (take(resolutionChanged))
        line("/HWResolution [" + std::to_string(resolutionX) + " " + std::to_string(resolutionY) + "]");
    // Turns true from 2 upward, so a value of 1 writes false here, unlike the entries below that
    // test for 1 or for nonzero.
    if (take(preRenderingEnhance.changed))
        line(std::string("/PreRenderingEnhance ") + truth(preRenderingEnhance.value >= 2));
    if (take(pageSizeChanged))
        line("/PageSize [" + std::to_string(pageWidth) + " " + std::to_string(pageHeight) + "] /ImagingBBox null");
    if (take(mediaTypeChanged)) {
        std::string text = "/MediaType ";
        if (mediaType.empty())
            text += "null";
        else
            appendStringLiteral(mediaType, text);
        line(text);
    }
    if (take(manualFeed.changed)) line(std::string("/ManualFeed ") + truth(manualFeed.value == 1));
    if (take(mediaPosition.changed)) line("/MediaPosition " + std::to_string(mediaPosition.value));
    if (take(numCopies.changed)) line("/NumCopies " + std::to_string(numCopies.value));
    if (take(collate.changed)) line(std::string("/Collate ") + truth(collate.value == 1));
    // The tumble value depends on the orientation. Upright with tumbleSwap 0, duplex 1 gives
    // Tumble true and duplex 2 gives false. On a page turned by 90 or 270 degrees the printer
    // itself tests for FieryXJdict: the chosen procedure runs between << and >>, so the keys and
    // values it pushes become part of the dictionary.
    if (take(duplex.changed)) {
        const bool turned = orientation == 1 || orientation == 3;
        if (duplex.value == 1 && turned)
            line("userdict /FieryXJdict known {/Duplex true /Tumble false}{/Duplex true /Tumble true} ifelse");
        else if (duplex.value == 1)
            line(std::string("/Duplex true /Tumble ") + truth(tumbleSwap == 0));
        else if (duplex.value == 2 && (!turned || tumbleSwap != 0))
            line("/Duplex true /Tumble false");
        else if (duplex.value == 2)
            line("userdict /FieryXJdict known {/Duplex true /Tumble true}{/Duplex true /Tumble false} ifelse");
        else
            line("/Duplex false");
    }
    if (take(postRenderingEnhance.changed))
        line(std::string("/PostRenderingEnhance ") + truth(postRenderingEnhance.value != 0));
    if (take(econoMode.changed)) line(std::string("/EconoMode ") + truth(econoMode.value == 1));
    if (take(extendedPrintArea.changed)) line(std::string("/ExtendedPrintArea ") + truth(extendedPrintArea.value == 1));
    // The stopped context catches a setpagedevice the printer rejects, and cleartomark clears the
    // stack down to the mark that opened the block, so the job goes on.
    block += ">> setpagedevice\r\n} stopped cleartomark\r\n";
    out += block;
}

// The request is used up even when the set-up is switched off; a later call writes nothing until
// setRenderingSetup is called again.
void DocumentState::writeRenderingSetup(std::string& out) {
    if (renderingPending == 0) return;
    renderingPending = 0;
    if (renderingSetup == 0) return;
    out += "[{\r\n<</PostRenderingEnhance false\r\n/Install\r\n{\r\n"
           "/DefaultColorRendering600 /ColorRendering findresource setcolorrendering\r\n"
           "/DefaultHalftone600 /Halftone findresource sethalftone\r\n"
           "{} settransfer false setstrokeadjust\r\n}\r\n>> setpagedevice\r\n} stopped cleartomark\r\n";
    // Both values are in tenths, so the defaults 1060 and 450 print as 106.0 and 45.0. Splitting
    // them with integer division keeps the decimal point independent of the locale.
    char screen[64];
    std::snprintf(screen, sizeof screen, "%u.%u %u.%u ", unsigned(screenFrequency / 10), unsigned(screenFrequency % 10),
                  unsigned(screenAngle / 10), unsigned(screenAngle % 10));
    out += screen;
    // currentscreen pushes frequency, angle and spot function above the two new numbers. Each exch
    // pop drops one old number, which leaves the new frequency and angle with the current spot
    // function for setscreen.
    out += "currentscreen exch pop exch pop setscreen\r\n";
}

void DocumentState::writeColourModel(std::string& out) const {
    out += cmykModel ? "<</ProcessColorModel /DeviceCMYK>> setpagedevice\r\n"
                     : "<</ProcessColorModel /DeviceGray>> setpagedevice\r\n";
}

}  // namespace postscript
