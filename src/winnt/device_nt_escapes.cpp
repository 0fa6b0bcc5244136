// The escapes of the Windows device: questions about the printer, the copy
// count, raw printer data, the texts of stored jobs, the colour override,
// the manual-duplex break and, on a PostScript printer, the PostScript
// escapes. Every buffer an application hands in is read and written only
// within the size it gives; an escape whose buffers are too short for what
// it needs answers 0.
#include <cstring>

#include "driver/driver_ids.h"
#include "driver/pass_through_buffer.h"
#include "framework/attribute_composite.h"
#include "framework/capabilities.h"
#include "framework/class_ids.h"
#include "framework/configuration.h"
#include "framework/range_attribute.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/download_header_command.h"
#include "graphics/pass_through_command.h"
#include "pipeline/peripheral.h"
#include "runtime/byte_order.h"
#include "winnt/device_nt.h"
#include "winnt/escape_ids.h"
#include "winnt/procset_source.h"
#include "winnt/winnt_ids.h"

using namespace driver;
namespace esc = winnt::escape;

namespace {

// A 16-bit answer as the 32-bit escape answer (sign-extended).
ULONG answer16(int value) { return static_cast<ULONG>(static_cast<int32_t>(static_cast<int16_t>(value))); }

// The 16-bit word an escape reads from its input, when the input holds one.
bool firstWord(const void* input, uint32_t inSize, uint16_t& word) {
    if (!input || inSize < 2) return false;
    word = runtime::getLittleEndian16(static_cast<const uint8_t*>(input));
    return true;
}

}  // namespace

// --- First level -------------------------------------------------------------------------------

ULONG GDeviceNT::escape(ULONG number, ULONG inSize, void* input, ULONG outSize, void* output) {
    if (checkCallOrder(kCallEscape)) return 0;
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    switch (number) {
    case esc::kQueryEscSupport:
        // The number asked about is a 32-bit word.
        if (!in || inSize < 4) return 0;
        return answer16(queryEscapeSupport(runtime::getLittleEndian32(in)));
    case esc::kSetCopyCount: return setCopyCountEscape(in, inSize, out, outSize);
    case esc::kPassThrough:
        if (!in || inSize <= 2) return 0;
        return passThrough(in + 2, inSize - 2);
    case esc::kGetTechnology: return getTechnology(out, outSize);
    case esc::kExtDeviceCaps: {
        if (rendersAsRaster(0)) return 0;
        uint16_t index = 0;
        if (!firstWord(in, inSize, index) || !out || outSize < 4) return 0;
        return extDeviceCaps(static_cast<int16_t>(index), out);
    }
    case esc::kPrivatePassThrough: return privatePassThrough(in, in ? inSize : 0);
    case esc::kJobFallbackName: {
        if (inSize == 0) {
            // The query form: the stored job's name with its NUL, when the
            // output holds it.
            const RWWString& name = storedJobName();
            const std::size_t chars = name.length();
            std::string narrow(chars * 4 + 1, '\0');
            INT n = 0;
            if (chars)
                n = EngWideCharToMultiByte(0, reinterpret_cast<LPCWSTR>(name.data()), static_cast<INT>(chars * 2),
                                           narrow.data(), static_cast<INT>(narrow.size() - 1));
            if (n < 0) n = 0;
            const auto length = static_cast<uint32_t>(n);
            if (!out || outSize < length + 1) return 0;
            std::memcpy(out, narrow.data(), length);
            out[length] = 0;
            return 1;
        }
        if (in && !out) appendDocumentText(winnt::kAttrJobFallbackName, in, inSize);
        return 0;
    }
    case esc::kStoredJobText1009: appendDocumentText(esc::kAttrStoredJob1009, in, in ? inSize : 0); return 0;
    case esc::kStoredJobText999: appendDocumentText(pipeline::setting::kJobAccount3, in, in ? inSize : 0); return 0;
    case esc::kStoredJobText1000: appendDocumentText(pipeline::setting::kJobAccount2, in, in ? inSize : 0); return 0;
    case esc::kStoredJobText975: appendDocumentText(pipeline::setting::kUserName, in, in ? inSize : 0); return 0;
    case esc::kStoredJobText1008: appendDocumentText(esc::kAttrStoredJob1008, in, in ? inSize : 0); return 0;
    case esc::kStoredJobText1123: appendDocumentText(pipeline::setting::kJobAccount5, in, in ? inSize : 0); return 0;
    case esc::kPrivateJobInfo: return setPrivateJobInfo(in, in ? inSize : 0);
    case esc::kManualDuplexBreak: {
        GPeripheral* root = rootChain();
        auto* stage = dynamic_cast<GPeripheral*>(root ? root->findByClass(classid::GManualDuplexFilter) : nullptr);
        if (!stage || !stage->isActive()) return 0;
        const ULONG answer = manualDuplexBreak(in, in ? inSize : 0);
        if (answer != 1) return answer;
        return static_cast<ULONG>(stage->isActive());
    }
    default: {
        const ULONG r = postScriptEscape(number, inSize, input, outSize, output);
        if (r) return r;
        reportStatus(status::kBadParameter);
        return 0;
    }
    }
}

ULONG GDeviceNT::drawEscape(ULONG number, ULONG inSize, void* input) {
    if (checkCallOrder(kCallEscape)) return 0;
    const auto* in = static_cast<const uint8_t*>(input);
    switch (number) {
    case esc::kPrivatePassThrough: return privatePassThrough(in, in ? inSize : 0);
    case esc::kPrivateJobInfo: setPrivateJobInfo(in, in ? inSize : 0); return 0;
    default: reportStatus(status::kBadParameter); return 0;
    }
}

void GDeviceNT::appendDocumentText(uint32_t id, const void* text, uint32_t size) {
    currentSettings();
    GAttributeComposite* document = settingsGroup(kDocumentGroup);
    if (!document) return;
    const auto* bytes = static_cast<const char*>(text);
    std::size_t length = 0;
    if (bytes) {
        const void* nul = std::memchr(bytes, 0, size);
        length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
    }
    // The latest text given for an id is in force: a settings root can
    // outlive a document, and the next document's PIN or job name must not
    // be shadowed by an earlier one. Every older text of the id goes first.
    auto* fresh = new GStringAttribute(RWCString(bytes ? bytes : "", length), id);
    if (!fresh) return;
    while (GObject* old = document->removeById(id)) framework::releaseObject(old);
    document->insert(fresh);
}

uint16_t GDeviceNT::refreshLayoutFlags(bool pushDocumentStart) {
    if (pushDocumentStart && documentStartPending_) {
        // The chain answers its layout only once the document reached it.
        // The pending document start goes out itself: a no-command through
        // the graphic path would start a page before the document.
        const uint16_t s = submitDocumentStart();
        setLayoutFlags(kLayoutNotAsked);
        if (s) return s;
    }
    if (layoutFlags() == kLayoutNotAsked) {
        GPeripheral* root = rootChain();
        setLayoutFlags(root ? static_cast<int>(root->layoutFlags()) : 0);
    }
    return 0;
}

int16_t GDeviceNT::queryEscapeSupport(uint32_t number) {
    const uint16_t n = static_cast<uint16_t>(number);
    switch (n) {
    case esc::kQueryEscSupport:
    case esc::kGetTechnology:
    case esc::kExtDeviceCaps:
    case esc::kPrivatePassThrough:
        return 1;
    case esc::kSetCopyCount: {
        GPeripheral* root = rootChain();
        auto* range = dynamic_cast<GRangeAttribute*>(
            root && root->configuration() ? root->configuration()->findById(kAttrCopiesRange) : nullptr);
        return range ? range->maximum() : 0;
    }
    case esc::kPassThrough:
        if (!passThroughAllowed()) return 0;
        if (layoutFlags() == kLayoutNotAsked) refreshLayoutFlags(true);
        return isPostScript() || !(layoutFlags() & esc::kLayoutRefusesRaw) ? 1 : 0;
    default:
        return static_cast<int16_t>(queryPostScriptEscape(n));
    }
}

int GDeviceNT::queryPostScriptEscape(uint32_t number) {
    if (!isPostScript()) return 0;
    switch (number) {
    case esc::kPostScriptData: return (devModeFlags() & esc::kFlagNoPostScriptData) ? 0 : 1;
    case esc::kEpsPrinting:
    case 36:
    case esc::kPostScriptIgnore:
    case 42:
    case esc::kGetFaceName:
    case esc::kDownloadFace:
    case esc::kBeginPath:
    case esc::kClipToPath:
    case esc::kEndPath:
    case esc::kRestoreCtm:
    case esc::kSaveCtm:
    case esc::kSetScreenAngle:
    case esc::kBeginForm:
    case esc::kEndForm:
    case esc::kPlaceForm:
    case esc::kDeleteForm:
    case esc::kFormState:
        return 1;
    default:
        return number >= esc::kTransformCtm && number <= esc::kEncapsulatedPostScript ? 1 : 0;
    }
}

// --- Raw data ----------------------------------------------------------------------------------

// Raw data refused: the printer takes none (ERROR_NOT_SUPPORTED), or none
// now, while page filters spool the document (ERROR_BUSY).
constexpr ULONG kNoRawData = 50;
constexpr ULONG kRawDataWhileSpooling = 170;

ULONG GDeviceNT::passThrough(const uint8_t* data, uint32_t size) {
    if (!data || size == 0) return 0;
    if (documentStartPending_) {
        // Raw data before the first page pushes the document start out.
        if (isPostScript()) channelMode_ = 2;
        const uint16_t s = submitDocumentStart();
        setLayoutFlags(kLayoutNotAsked);
        if (s) {
            reportStatus(s);
            return 0;
        }
    }
    // A refusal says which one it is, so that the caller can tell the user.
    if (!passThroughAllowed()) {
        EngSetLastError(kNoRawData);
        return 0;
    }
    refreshLayoutFlags(false);
    if (!isPostScript() && (layoutFlags() & esc::kLayoutRefusesRaw)) {
        EngSetLastError(kRawDataWhileSpooling);
        return 0;
    }
    if (!isPostScript() && pageStartPending_ && !inPage_) {
        // Between pages: buffered, the data would go out through the
        // graphic path when the page starts, which starts the page a second
        // time. It goes now, ahead of the page.
        constexpr uint32_t kMaxPiece = 0xFFFF;
        for (uint32_t done = 0; done < size;) {
            const uint32_t piece = size - done > kMaxPiece ? kMaxPiece : size - done;
            const uint16_t s = submit(new GPassThroughCommand(data + done, static_cast<uint16_t>(piece), pdlClassId(), 0));
            if (s) {
                reportStatus(s);
                return 0;
            }
            done += piece;
        }
        return size;
    }
    GPassThroughPort& port = passThroughPort();
    if (port.ensureWriter(esc::kPassThroughWriterKind) == 2) {
        auto* writer = new GPassThroughBuffer;
        if (!writer) {
            reportStatus(status::kNoMemory);
            return 0;
        }
        port.attach(writer, this);
    }
    const uint16_t s = port.write(data, size, pdlClassId(), epsPrinting() ? 1 : 0);
    if (s) {
        reportStatus(s);
        return 0;
    }
    return size;
}

ULONG GDeviceNT::postScriptPassThrough(const uint8_t* data, uint32_t size) {
    return isPostScript() ? passThrough(data, size) : 0;
}

ULONG GDeviceNT::privatePassThrough(const uint8_t* data, uint32_t size) {
    if (!data || size == 0) return 0;
    // A command carries at most 65535 bytes: longer data goes in pieces,
    // in order.
    constexpr uint32_t kMaxPiece = 0xFFFF;
    for (uint32_t done = 0; done < size;) {
        const uint32_t piece = size - done > kMaxPiece ? kMaxPiece : size - done;
        const uint16_t s = submit(new GPassThroughCommand(data + done, static_cast<uint16_t>(piece),
                                                          esc::kPrivatePassThroughTarget, 0));
        if (s) {
            reportStatus(s);
            return 0;
        }
        done += piece;
    }
    return size;
}

// --- Job information ---------------------------------------------------------------------------

ULONG GDeviceNT::setPrivateJobInfo(const uint8_t* record, uint32_t size) {
    if (!record || size != esc::kJobInfoSize || runtime::getLittleEndian32(record) != esc::kJobInfoSignature) return 0;
    setOverride(static_cast<int>(runtime::getLittleEndian32(record + 4)), runtime::getLittleEndian32(record + 8));
    return 0;
}

ULONG GDeviceNT::setCopyCountEscape(const uint8_t* input, uint32_t inSize, uint8_t* output, uint32_t outSize) {
    if (!input || !output || inSize != 4 || outSize != 4) return 0;
    int16_t requested = static_cast<int16_t>(runtime::getLittleEndian16(static_cast<const uint8_t*>(input)));
    int16_t granted = 0;
    const int r = setCopyCount(requested, granted);
    if (static_cast<uint16_t>(r) == 0) return 0;
    runtime::putLittleEndian32(static_cast<uint8_t*>(output), static_cast<uint32_t>(static_cast<int32_t>(granted)));
    return answer16(r);
}

ULONG GDeviceNT::getTechnology(uint8_t* output, uint32_t outSize) {
    GPeripheral* language = pageLanguagePeripheral();
    GConfiguration* configuration = language ? language->configuration() : nullptr;
    auto* text = dynamic_cast<GStringAttribute*>(configuration ? configuration->findById(esc::kAttrTechnology)
                                                               : nullptr);
    if (!text) return 0;
    const RWCString& t = text->value();
    const std::size_t length = t.length();
    if (output && outSize >= length + 1) {
        std::memcpy(output, t.data(), length);
        output[length] = 0;
        return 1;
    }
    return static_cast<uint16_t>(length);
}

ULONG GDeviceNT::extDeviceCaps(int16_t index, uint8_t* output) {
    switch (index) {
    case 1: {
        uint32_t word = 0xFFFF;
        if (GCapabilities* caps = capability(esc::kCapDeviceCaps)) {
            word = 0;
            for (uint32_t n = 0; n < 16; ++n)
                if (caps->hasCapability(n)) word |= 1u << (n + 1);
        }
        runtime::putLittleEndian32(static_cast<uint8_t*>(output), word);
        return 1;
    }
    case 2: runtime::putLittleEndian32(static_cast<uint8_t*>(output), 0x80008); return 1;
    case 3: {
        uint32_t word = 0;
        const bool haveRecords = printerConfiguration() && printerConfiguration()->findById(kCapabilityRecords);
        if (haveRecords && isPostScript() && extCapsBasic()) word = extCapsFull() ? 15 : 3;
        runtime::putLittleEndian32(static_cast<uint8_t*>(output), word);
        return 1;
    }
    case 4: runtime::putLittleEndian32(static_cast<uint8_t*>(output), 0xFFFF); return 1;
    case 5: runtime::putLittleEndian32(static_cast<uint8_t*>(output), 1); return 1;
    case 7: runtime::putLittleEndian32(static_cast<uint8_t*>(output), 7); return 1;
    case 6: return 0;
    default: runtime::putLittleEndian32(static_cast<uint8_t*>(output), 0); return 0;
    }
}

ULONG GDeviceNT::manualDuplexBreak(const uint8_t* record, uint32_t size) {
    if (record && (size != esc::kDuplexBreakSize || runtime::getLittleEndian32(record + 4) != 1)) return 0;
    GAttributeComposite* root = settings();
    int16_t duplex = 0, backSide = 0;
    if (!framework::findValue(root, kAttrDuplex, duplex) || !duplex) return 0;
    if (!framework::findValue(root, setting::kPrintOnBackSide, backSide) || !backSide) return 0;
    auto* half = new GManualDuplexFirstHalf(0);
    // Held past the chain: a stage that drops the break says so in it.
    // Deviation: a break a stage dropped (a booklet, media printed
    // single-sided) answers 0 rather than 1, so that the application is
    // told the document is not printed in two passes.
    const GCommandPtr held(half);
    const uint16_t s = submit(half);
    if (s) {
        // Deviation: a break whose submission failed (a spooled page of the
        // first pass damaged, the stream's write refused) aborts the job as
        // a failed page submission does, and answers DDI_ERROR: answered 0,
        // the failure read as a printer without manual duplex and the job
        // went on to end as printed.
        reportStatus(s);
        state_ = kDeviceAborted;
        return static_cast<ULONG>(DDI_ERROR);
    }
    return half && !half->ignored() ? 1 : 0;
}

// --- PostScript --------------------------------------------------------------------------------

ULONG GDeviceNT::postScriptEscape(ULONG number, ULONG inSize, void* input, ULONG outSize, void* output) {
    if (!isPostScript()) return 0;
    auto* in = static_cast<uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    uint16_t word = 0;
    switch (number) {
    case esc::kEpsPrinting:
        if (!firstWord(in, inSize, word)) return 0;
        setEpsPrinting(word != 0 ? 1 : 0);
        return 1;
    case 36: case 42: case esc::kRestoreCtm: case esc::kSaveCtm: case esc::kSetScreenAngle:
    case esc::kTransformCtm: case esc::kSetClipBox: case esc::kSetBounds: case 4114:
    case esc::kEncapsulatedPostScript:
        return 1;
    case esc::kPostScriptData:
        if (devModeFlags() & esc::kFlagNoPostScriptData) return 0;
        if (!in || inSize <= 2) return 0;
        return passThrough(in + 2, inSize - 2);
    case esc::kPostScriptIgnore:
        if (!firstWord(in, inSize, word)) return 0;
        ignoreOutput_ = word != 0 ? 1 : 0;
        return 1;
    case esc::kBeginPath: return answer16(beginPath());
    case esc::kClipToPath: {
        const int mode = firstWord(in, inSize, word) ? static_cast<int16_t>(word) : 2;
        return answer16(clipToPath(1, mode));
    }
    case esc::kEndPath: {
        if (in && inSize >= 2) return answer16(endPath(in, inSize));
        // Without a record the path ends open (render mode 0).
        const uint8_t open[2] = {0, 0};
        return answer16(endPath(open, sizeof open));
    }
    case esc::kOpenChannel: channelMode_ = 2; return 1;
    case esc::kDownloadHeader: return downloadHeader(in, in ? inSize : 0, out, out ? outSize : 0);
    case esc::kCloseChannel: channelMode_ = 0; return 1;
    case esc::kEpsOff: setEpsPrinting(0); return 1;
    case esc::kPostScriptPassThrough:
        if (!in || inSize <= 2) return 0;
        return passThrough(in + 2, inSize - 2);
    case esc::kBeginForm: return static_cast<ULONG>(beginForm(in, in ? inSize : 0));
    case esc::kEndForm: return static_cast<ULONG>(endForm(in, in ? inSize : 0, out, out ? outSize : 0));
    case esc::kPlaceForm: return static_cast<ULONG>(placeForm(in, in ? inSize : 0));
    case esc::kDeleteForm: return static_cast<ULONG>(deleteForm(in, in ? inSize : 0));
    case esc::kFormState: return static_cast<ULONG>(formState(out, out ? outSize : 0));
    default: return 0;
    }
}

ULONG GDeviceNT::downloadHeader(const uint8_t* input, uint32_t inSize, uint8_t* output, uint32_t outSize) {
    if (!isPostScript()) return 0;
    const int32_t index = input && inSize >= 2 ? runtime::getLittleEndian16(static_cast<const uint8_t*>(input)) : 0;
    RWCString name;
    winnt::ProcsetNameSource source = winnt::procsetNameSource();
    if (!source || !source(index, name)) return 0;
    const uint16_t s = submit(new GDownloadHeaderCommand(index, 0));
    if (s) {
        reportStatus(s);
        return 0;
    }
    if (output && outSize >= 2) {
        if (outSize < name.length() + 1) {
            output[0] = 0;
        } else {
            std::memcpy(output, name.data(), name.length());
            output[name.length()] = 0;
        }
    }
    return 1;
}
