// Printer-disk forms: a PostScript printer with a disk records a piece of
// page content under a name and places it on later pages. The device sends
// the PostScript that defines, ends, places and deletes a form as raw data
// for the page language and keeps the table of the forms defined through
// it. The 76-byte form record is read only within the size given; its name
// is bounded by its 32-byte field (byte 36 ends a name of 32 characters).
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/driver_ids.h"
#include "framework/attribute_composite.h"
#include "framework/capabilities.h"
#include "framework/real.h"
#include "framework/value_attribute.h"
#include "graphics/download_header_command.h"
#include "graphics/pass_through_command.h"
#include "runtime/byte_order.h"
#include "winnt/device_nt.h"
#include "winnt/escape_ids.h"
#include "winnt/winnt_ids.h"

using namespace driver;
namespace esc = winnt::escape;

namespace {

// The record's name: the bytes of the name field up to its NUL, bounded by
// the field.
std::string recordName(const uint8_t* record) {
    const auto* name = reinterpret_cast<const char*>(record + esc::kFormNameOffset);
    const void* nul = std::memchr(name, 0, esc::kFormNameBytes);
    const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name)
                                   : esc::kFormNameBytes;
    return std::string(name, length);
}

uint32_t hashOf(const std::string& name) { return GDiskFormState::nameHash(name.data(), name.size()); }

bool isRecord(const uint8_t* record, uint32_t size) {
    return record && size >= esc::kFormRecordSize &&
           runtime::getLittleEndian16(record) == esc::kFormRecordSize;
}

// The feature flag of each capability bit of the forms entry (bit 0 refuses
// forms).
constexpr struct { uint32_t bit; int32_t flag; } kFormFeatures[] = {
    {1, 0x001}, {2, 0x002}, {3, 0x004}, {4, 0x008}, {5, 0x010}, {11, 0x020},
    {6, 0x040}, {7, 0x080}, {8, 0x100}, {9, 0x200}, {10, 0x400},
};

}  // namespace

uint16_t GDeviceNT::submitFormText(const std::string& text) {
    // The command borrows the text, which lives until the submission
    // returns; a text longer than a command holds goes in pieces.
    return createPassThrough(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                             pdlClassId(), 0, 0, 1);
}

uint16_t GDeviceNT::formsAvailable() {
    // The settings are brought up to date first.
    if (!settings() || (deviceSettings_.flags() & winnt::kSettingsRebuild)) {
        if (GAttributeComposite* fresh = deviceSettings_.currentSettings()) setSettings(fresh);
        deviceSettings_.clearRebuild();
    }
    int32_t a = framework::valueOr(settingsGroup(kDocumentGroup), esc::kAttrFormsEnabled, 0) != 0 ? 1 : 0;
    if (a) {
        a = 0;
        if (!refreshLayoutFlags(true)) a = (layoutFlags() & esc::kLayoutRefusesForms) ? 0 : 1;
    }
    GDiskFormState& forms = diskForms_;
    if (forms.formFlags == -1 && a) {
        forms.formFlags = 0;
        forms.formsRefused = 0;
        GCapabilities* features = capability(esc::kCapDiskForms);
        if (passThroughAllowed() && features && features->hasCapability(0)) {
            forms.formsRefused = 1;
        } else if (features) {
            for (const auto& f : kFormFeatures)
                if (features->hasCapability(f.bit)) forms.formFlags |= f.flag;
        }
    }
    // Availability is kept apart from the feature flags: a printer that
    // declares no features (flags 0) still takes forms, on every query, and
    // only a printer that refuses forms turns them down.
    if (a && forms.formsRefused) a = 0;
    return static_cast<uint16_t>(a);
}

int GDeviceNT::checkFormName(uint8_t* record) {
    if (!record) return 0;
    GDiskFormState& forms = diskForms_;
    const std::string given = recordName(record);
    forms.requestedFormKey = hashOf(given);
    // Printable characters up to the field's end; the byte after a name of
    // 32 characters is the record's byte 36.
    std::size_t count = 0;
    bool safe = true;
    const uint8_t* name = record + esc::kFormNameOffset;
    while (count < esc::kFormNameBytes && name[count] >= '!' && name[count] <= '~') {
        if (!GDiskFormState::isSafeNameCharacter(name[count])) safe = false;
        ++count;
    }
    const uint8_t next = count < esc::kFormNameBytes ? name[count] : record[esc::kFormNameEnd];
    if (next == 0 && count > 0 && safe && !forms.find(forms.requestedFormKey)) return 1;
    // Refused names (empty, unprintable, unsafe for the printer's texts, or
    // taken) give way to a default name.
    char fresh[esc::kFormNameBytes] = {};
    std::snprintf(fresh, sizeof fresh, "%s%u", esc::kDefaultFormName, static_cast<unsigned>(forms.formCounter));
    std::memcpy(record + esc::kFormNameOffset, fresh, sizeof fresh);
    ++forms.formCounter;
    return 1;
}

int GDeviceNT::beginForm(uint8_t* record, uint32_t size) {
    if (!isRecord(record, size)) return 0;
    if (!formsAvailable()) return 0;
    checkFormName(record);
    GDiskFormState& forms = diskForms_;
    if (forms.formCaptureOpen) return 0;
    const std::string name = recordName(record);
    forms.currentFormKey = hashOf(name);
    forms.remove(forms.currentFormKey);
    forms.add(name);
    const uint16_t intent = runtime::getLittleEndian16(record + esc::kFormIntentOffset);
    uint16_t box[4];
    for (int i = 0; i < 4; ++i) {
        const uint8_t* p = record + esc::kFormBoxOffset + 2 * i;
        box[i] = runtime::getLittleEndian16(p);
    }
    if (submitFormText(GDiskFormState::beginText(name, intent, box))) return 0;
    if (submit(new GDownloadHeaderCommand(esc::kFormHeaderKind, 0))) return 0;
    forms.formCaptureOpen = 1;
    return 1;
}

int GDeviceNT::endForm(const uint8_t* record, uint32_t size, uint8_t* output, uint32_t outSize) {
    GDiskFormState& forms = diskForms_;
    const int wasOpen = forms.formCaptureOpen;
    int result = 0;
    const std::string* stored = nullptr;
    if (isRecord(record, size) && output && outSize >= esc::kFormRecordSize && wasOpen && formsAvailable() &&
        hashOf(recordName(record)) == forms.requestedFormKey)
        stored = forms.find(forms.currentFormKey);
    // While a capture is open the printer copies everything into the form's
    // file up to the marker, so the marker goes out even when the end is
    // refused: otherwise the rest of the job would vanish into that file.
    const bool ended = wasOpen && !submitFormText(GDiskFormState::endText());
    if (stored && ended) {
        // Size, the stored name with its NUL (for a name of 32 characters
        // the NUL is the low byte of the mark at 36), and the mark.
        runtime::putLittleEndian16(output, esc::kFormRecordSize);
        std::memcpy(output + esc::kFormNameOffset, stored->data(), stored->size());
        output[esc::kFormNameOffset + stored->size()] = 0;
        runtime::putLittleEndian16(output + esc::kFormNameEnd, esc::kFormEndMark);
        result = 1;
    }
    if (!result && wasOpen) forms.remove(forms.currentFormKey);
    forms.formCaptureOpen = 0;
    return result;
}

int GDeviceNT::placeForm(const uint8_t* record, uint32_t size) {
    GDiskFormState& forms = diskForms_;
    if (!record || forms.formCaptureOpen || !isRecord(record, size)) return 0;
    if (!formsAvailable()) return 0;
    // Forms are told apart by the hash of their names; the text names the
    // form as it was stored, which passed the name check.
    const std::string* stored = forms.find(hashOf(recordName(record)));
    if (!stored) return 0;
    GReal matrix[6];
    for (int i = 0; i < 6; ++i) {
        const uint8_t* p = record + esc::kFormMatrixOffset + 4 * i;
        matrix[i] = GReal::fromBits(runtime::getLittleEndian32(p));
    }
    return submitFormText(GDiskFormState::placeText(*stored, matrix)) ? 0 : 1;
}

int GDeviceNT::deleteForm(const uint8_t* record, uint32_t size) {
    GDiskFormState& forms = diskForms_;
    if (!isRecord(record, size) || !formsAvailable()) return 0;
    const uint32_t key = hashOf(recordName(record));
    const std::string* stored = forms.find(key);
    if (!stored) return 0;
    if (submitFormText(GDiskFormState::deleteText(*stored))) return 0;
    forms.remove(key);
    return 1;
}

int GDeviceNT::formState(uint8_t* output, uint32_t outSize) {
    if (!output || outSize < 2) return 0;
    if (!formsAvailable()) return 0;
    const auto flags = static_cast<uint16_t>(diskForms_.formFlags);
    runtime::putLittleEndian16(output, flags);
    return 1;
}
