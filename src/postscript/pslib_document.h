// The document frame of a PostScript job: the procset table and its
// bookkeeping, the DSC header, prolog, set-up, page set-up, page trailer and
// document trailer, and the pending setpagedevice entries with the
// rendering and colour-model set-up. The state lives here; every writer
// appends its text to a string that the output context sends on.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace postscript {

inline constexpr int kProcsetStandard = 0;
inline constexpr int kProcsetWin35 = 1;
// Sends the standard procset again, even when the job already has it.
inline constexpr int kProcsetStandardAgain = 2;

inline constexpr int kStatusOk = 0;
inline constexpr int kStatusNoProcset = 4;

struct ProcsetEntry {
    const char* name;
    const char* version;
    const char* revision;
};

// The table of procsets: two resources and an empty entry that ends it.
const std::array<ProcsetEntry, 3>& procsetTable();

// The name of table entry `index` (empty for the closing entry): 0, or 4
// with an empty name for an index outside the table.
int procsetName(int32_t index, std::string& name);

class DocumentState {
public:
    // Procset bookkeeping of the job.
    uint32_t downloadedProcsets = 0;
    uint32_t openProcsets = 0;
    std::array<int32_t, 3> openStack{};
    int32_t openDepth = 0;
    int32_t pageCount = 0;

    // Document choices.
    std::string title;
    int32_t errorHandlerPending = 0;
    int32_t errorHandler = 0;
    int32_t negative = 0;
    int32_t binary = 0;
    int32_t ascii85 = 0;
    int32_t mirror = 0;
    int32_t cmykModel = 0;
    int32_t pageSetupLinesSet = 0;
    std::array<std::string, 6> pageSetupLines;
    int32_t setupLine1Set = 0;
    std::string setupLine1;
    int32_t setupLine2Set = 0;
    std::string setupLine2;

    // Halftone and colour rendering.
    int32_t renderingPending = 0;
    int32_t renderingSetup = 0;
    uint16_t screenFrequency = 1060;  // tenths of lines per inch
    uint16_t screenAngle = 450;       // tenths of a degree

    // Page-device entries, each with its changed flag.
    int32_t pageDevicePending = 0;
    uint8_t orientation = 0;  // 0 portrait, 1, 2, 3: turned by 90, 180, 270
    struct {
        int32_t changed = 0;
        int32_t value = 0;
    } deferredMediaSelection, preRenderingEnhance, manualFeed, mediaPosition, numCopies, collate, duplex,
        postRenderingEnhance, econoMode, extendedPrintArea;
    int32_t resolutionChanged = 0;
    uint16_t resolutionX = 0, resolutionY = 0;
    int32_t pageSizeChanged = 0;
    uint16_t pageWidth = 0, pageHeight = 0;
    int32_t mediaTypeChanged = 0;
    std::string mediaType;
    int32_t landscapeRotates = 0;
    int32_t tumbleSwap = 0;

    // Forgets everything of the job but the page count, the page set-up
    // lines and the two set-up lines.
    void reset();
    // Everything back as at construction: a new job keeps nothing of the
    // one before (its procsets, page count or set-up lines).
    void clearJob() { *this = DocumentState(); }

    // Setters.
    void setTitle(const std::string& text);  // made safe for a comment line
    void setErrorHandler(int32_t include);
    void setSetupLine1(const std::string& text);
    void setSetupLine2(const std::string& text);
    void setPageSetupLines(const std::array<std::string, 6>& lines);
    void setDeferredMediaSelection(int32_t value) { mark(deferredMediaSelection, value); }
    void setPreRenderingEnhance(int32_t value) { mark(preRenderingEnhance, value); }
    void setManualFeed(int32_t value) { mark(manualFeed, value); }
    void setCollate(int32_t value) { mark(collate, value); }
    void setDuplex(int32_t value) { mark(duplex, value); }
    void setPostRenderingEnhance(int32_t value) { mark(postRenderingEnhance, value); }
    void setEconoMode(int32_t value) { mark(econoMode, value); }
    void setExtendedPrintArea(int32_t value) { mark(extendedPrintArea, value); }
    void setResolution(uint16_t x, uint16_t y);
    void setNumCopies(int32_t count);        // counts of 0 and below are ignored
    void setMediaPosition(int32_t position);  // 254 and 255 are kept unmarked
    void setMediaType(const std::string& name);
    void setOrientation(uint8_t code);
    void setPageSize(uint16_t a, uint16_t b);
    void setRenderingSetup(int32_t enable);

    // Writers: each appends its text to `out`.
    void sendProcset(int32_t index, std::string& out);
    void openProcset(int32_t index, std::string& out);
    void closeProcset(int32_t index, std::string& out);
    void beginDocument(bool ctrlD, std::string& out);
    void beginPage(std::string& out);
    void endPage(std::string& out);
    void endDocument(bool ctrlD, std::string& out);
    void writePageDevice(std::string& out);
    void writeRenderingSetup(std::string& out);
    void writeColourModel(std::string& out) const;

private:
    template <typename Entry>
    void mark(Entry& entry, int32_t value) {
        entry.value = value;
        entry.changed = 1;
        pageDevicePending = 1;
    }
};

}  // namespace postscript
