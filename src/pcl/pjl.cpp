#include "pcl/pjl.h"

#include <cstdio>
#include <vector>

#include "classlib/persist.h"
#include "driver/driver_ids.h"
#include "engine/ddi.h"
#include "framework/association_list.h"
#include "framework/configuration.h"
#include "framework/fields.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/object_iterator.h"
#include "framework/object_registry.h"
#include "framework/paper_handling_device.h"
#include "framework/value_attribute.h"
#include "graphics/document_command.h"
#include "graphics/error_command.h"
#include "graphics/graphics_ids.h"
#include "graphics/job_abort.h"
#include "graphics/state.h"
#include "pcl/pcl_ids.h"
#include "pcl/pcl_settings.h"
#include "pipeline/composite_children.h"
#include "pipeline/pdl_peripheral.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "platform/os_factory.h"
#include "platform/os_version.h"
#include "platform/output_channel.h"
#include "platform/unicode.h"

namespace {

namespace id = pcl::setting;
using pcl::findSetting;
using pcl::findSettingText;
using pcl::findSettingValue;

const framework::GClassRegistration kPjlClasses[] = {
    {classid::GPJL, "GPJL", &GPJL::createInstance},
};
framework::GClassGroup g_pjlClasses(kPjlClasses);

// The fixed texts of the header.
constexpr char kUel[] = "\x1B%-12345X";
constexpr char kCrLf[] = "\r\n";
constexpr char kPjl[] = "@PJL ";
constexpr char kComment[] = "@PJL COMMENT ";
constexpr char kEnterLanguage[] = "@PJL ENTER LANGUAGE=";
constexpr char kEojName[] = "EOJ NAME=\"";
constexpr char kJobName[] = "JOB NAME=\"";
constexpr char kSet[] = "SET ";
constexpr char kQuote[] = "\"";
constexpr char kJobAttr[] = "@PJL SET JOBATTR=";
constexpr char kStringCodeSet[] = "@PJL SET STRINGCODESET=";
constexpr char kUtf8[] = "UTF8";
constexpr char kNoContext[] = "Context data is not available";
constexpr char kUnknownUser[] = "?";

// Operating-system suffixes of the context comment, by kind.
const char* const kOsSuffixes[] = {
    " (OS n/a)", " (DOS)", " (Win3x)", " (WFW)", " (Win3x)", " (Win9x)", " (WinNT)",
    " (WinNTAS)", " (WinNT Kernel)", " (OS2)", " (Win2k)",
};
constexpr uint32_t kOsKindWin9x = 5;
constexpr char kOsSuffixWinMe[] = " (WinMe)";
constexpr char kOsSuffixUnknown[] = " (OS n/a)";

const char* const kRetTexts[] = {"OFF", "LIGHT", "MEDIUM", "DARK", "ON"};
const char* const kPageProtectTexts[] = {"ON", "AUTO", "OFF", "LETTER", "LEGAL", "A4"};
constexpr char kPageProtectAbove[] = "AUTO";
const char* const kStapleOptions[] = {"DEFAULT", "ONE", "ONEANGLED", "TWO", "THREE", "SIX", "CUSTOM"};

template <std::size_t N>
const char* textAt(const char* const (&table)[N], int16_t index) {
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : nullptr;
}

RWCString decimal(long value) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%ld", value);
    return RWCString(buffer);
}

// The local time and the offset of local time from UTC, in minutes; all
// zero without the operating-system services.
struct LocalTime {
    ENG_TIME_FIELDS fields{};
    int offsetMinutes = 0;
};

LocalTime localTime() {
    LocalTime now;
    if (GOSFactory* factory = GOSFactory::instance()) {
        ENG_TIME_FIELDS universal{};
        int16_t bias = 0;
        factory->localTime(now.fields, universal, bias);
        now.offsetMinutes = bias;
    }
    return now;
}

RWCString osSuffix() {
    GOSVersion record;
    if (GOSFactory* factory = GOSFactory::instance())
        factory->osVersion(record);
    else
        record.query();
    if (record.kind == kOsKindWin9x && record.version > pcl::pjl::kWinMeVersionAbove) return RWCString(kOsSuffixWinMe);
    if (record.kind < sizeof kOsSuffixes / sizeof kOsSuffixes[0]) return RWCString(kOsSuffixes[record.kind]);
    return RWCString(kOsSuffixUnknown);
}

RWCString entryText(const GObject* entry) {
    RWCString text;
    pcl::settingText(entry, text);
    return text;
}

// The text when it may stand inside quotes, else the replacement.
RWCString safeOr(const RWCString& text, const char* replacement) {
    return GPJL::isPjlText(text) ? text : RWCString(replacement);
}

// Replaces the first occurrence of the marker in the text.
void replaceFirst(std::string& text, const char* marker, const std::string& with) {
    const std::size_t at = text.find(marker);
    if (at != std::string::npos) text.replace(at, std::char_traits<char>::length(marker), with);
}

std::string twoDigits(int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%2.2d", value);
    return buffer;
}

// The header under construction: one string written with one call.
class HeaderText {
public:
    void append(const char* text) { text_.append(text); }
    void append(const RWCString& text) { text_.append(text); }
    // "@PJL SET " + item + CRLF.
    void set(const RWCString& item) {
        text_.append(kPjl);
        text_.append(kSet);
        text_.append(item);
        text_.append(kCrLf);
    }
    void set(const char* item) { set(RWCString(item)); }
    // name + "=" + value as a set line.
    void set(const char* name, const char* value) {
        RWCString item(name);
        item.append("=");
        item.append(value);
        set(item);
    }
    // name + "=" + Q + value + Q as a set line.
    void setQuoted(const char* name, const RWCString& value) {
        RWCString item(name);
        item.append("=");
        item.append(kQuote);
        item.append(value);
        item.append(kQuote);
        set(item);
    }
    const RWCString& text() const { return text_; }

private:
    RWCString text_;
};

// Every string child of the composite setting, in order.
std::vector<RWCString> stringList(GObject* tree, uint32_t listId) {
    std::vector<RWCString> texts;
    GObject* list = findSetting(tree, listId);
    if (!list) return texts;
    pipeline::OwnedIterator it(list->createIterator());
    if (!it) return texts;
    while (it->advance()) {
        RWCString text;
        if (pcl::settingText(it->current(), text)) texts.push_back(text);
    }
    return texts;
}

// Time-stamp entries (setting 596): each entry is introduced by "@"; the
// text before the first one is ignored. Each gets the job's local time for
// the first occurrence of each marker.
std::vector<std::string> timeStampEntries(const RWCString& setting, const LocalTime& now) {
    std::vector<std::string> entries;
    const std::string text(setting.data(), setting.length());
    std::size_t at = text.find('@');
    while (at != std::string::npos) {
        const std::size_t next = text.find('@', at + 1);
        std::string entry = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        char year[16];
        std::snprintf(year, sizeof year, "%4.4d", static_cast<int>(now.fields.usYear));
        const int offset = now.offsetMinutes < 0 ? -now.offsetMinutes : now.offsetMinutes;
        char zone[24];
        std::snprintf(zone, sizeof zone, now.offsetMinutes > 0 ? "+%2.2d:%2.2d" : "-%2.2d:%2.2d",
                      offset / 60, offset % 60);
        replaceFirst(entry, "#D", twoDigits(now.fields.usDay));
        replaceFirst(entry, "#MO", twoDigits(now.fields.usMonth));
        replaceFirst(entry, "#Y", year);
        replaceFirst(entry, "#H", twoDigits(now.fields.usHour));
        replaceFirst(entry, "#MN", twoDigits(now.fields.usMinute));
        replaceFirst(entry, "#S", twoDigits(now.fields.usSecond));
        replaceFirst(entry, "#G", zone);
        entries.push_back(entry);
        at = next;
    }
    return entries;
}

// The current mode of the first optional, installed output device of the
// configuration's paper-handling devices (setting 90, a composite of
// devices, in their order); false when there is none.
bool firstOptionalOutputMode(GObject* configuration, int16_t& mode) {
    GObject* devices = findSetting(configuration, driver::setting::kPaperHandlingPool);
    if (!devices) return false;
    pipeline::OwnedIterator it(devices->createIterator());
    if (!it) return false;
    while (it->advance()) {
        auto* device = dynamic_cast<GPaperHandlingDevice*>(it->current());
        if (device && device->kind() == framework::kOutputDevice && device->isOptional() &&
            device->isInstalled()) {
            mode = static_cast<int16_t>(device->currentMode());
            return true;
        }
    }
    return false;
}

// The PJL name of an output bin outside the processing form.
RWCString outputBinName(int16_t bin, GObject* configuration) {
    int16_t mode = 0;
    switch (bin) {
    case pcl::pjl::kBinUpper:
        return RWCString("UPPER");
    case pcl::pjl::kBinLower:
        return RWCString(firstOptionalOutputMode(configuration, mode) && mode == pcl::pjl::kOutputDeviceModeTwo
                             ? "OPTIONALOUTBIN1"
                             : "LOWER");
    case pcl::pjl::kBinOptional:
        if (!firstOptionalOutputMode(configuration, mode) || mode == pcl::pjl::kOutputDeviceModeTwo)
            return RWCString("OPTIONALOUTBIN7");
        return RWCString("OPTIONALOUTBIN2");
    case pcl::pjl::kBinOptional2:
        return RWCString("OPTIONALOUTBIN2");
    case pcl::pjl::kBinHcoDown:
        return RWCString("HCO-D");
    case pcl::pjl::kBinHcoUp:
        return RWCString("HCO-U");
    default:
        break;
    }
    if (bin >= pcl::pjl::kFirstMappedBin && bin <= pcl::pjl::kLastMappedBin)
        return entryText(pipeline::configurationEntry(configuration, driver::setting::kBinMap, bin));
    return "OPTIONALOUTBIN" + decimal(static_cast<long>(bin) - pcl::pjl::kOptionalBinBase);
}

// Job storage (setting 287). The user name, job name and PIN come from the
// user and the document: each is written inside quotes only when it is
// PJL-safe (an unsafe user name becomes "?", an unsafe job name or PIN
// empty), whatever text code set the job asks for.
void appendJobStorage(HeaderText& out, GObject* job, GDocumentStart& command) {
    int16_t mode = 0;
    if (!findSettingValue(job, pcl::setting::kStorageMode, mode) || mode < 0) return;
    RWCString user;
    findSettingText(job, pcl::setting::kStorageUserName, user);
    RWCString jobName;
    findSettingText(job, pcl::setting::kStorageJobName, jobName);
    int16_t useDocumentUser = 1;
    if (findSettingValue(job, pcl::setting::kStorageUseDocumentUser, useDocumentUser) && useDocumentUser == 0 &&
        !command.userName().isNull())
        jobName = command.userName();
    RWCString pin;
    findSettingText(job, pcl::setting::kStoragePin, pin);

    if (pcl::settingValueOr(job, pipeline::setting::kUtf8Text, 0) != 0 && mode != 0) {
        out.append(kStringCodeSet);
        out.append(kUtf8);
        out.append(kCrLf);
    }
    if (user.isNull() || !GPJL::isPjlText(user)) user = RWCString(kUnknownUser);
    if (!GPJL::isPjlText(jobName)) jobName = RWCString();
    if (!GPJL::isPjlText(pin)) pin = RWCString();

    switch (mode) {
    case pcl::pjl::kStoragePublic:
        out.set("HOLD", "ON");
        out.set("HOLDTYPE", "PUBLIC");
        break;
    case pcl::pjl::kStorageProof:
        out.set("HOLD", "PROOF");
        break;
    case pcl::pjl::kStorageStore:
        out.set("HOLD", "STORE");
        if (pcl::settingValueOr(job, pcl::setting::kStoragePrivate, 0) != 0) {
            out.set("HOLDTYPE", "PRIVATE");
            out.setQuoted("HOLDKEY", pin);
        }
        break;
    case pcl::pjl::kStoragePrivate:
        out.set("HOLD", "ON");
        out.set("HOLDTYPE", "PRIVATE");
        out.setQuoted("HOLDKEY", pin);
        break;
    default:
        out.set("HOLD", "OFF");
        return;
    }
    out.setQuoted("USERNAME", user);
    out.setQuoted("JOBNAME", jobName);
}

// --- The sections of the job header, in the order they are written.

// The document's name when it is PJL-safe, else empty.
RWCString safeDocumentName(GDocumentStart& command) {
    RWCString name;
    wideToNarrow(command.documentName(), name);
    return GPJL::isPjlText(name) ? name : RWCString();
}

// The Universal Exit Language sequence and the job line.
void appendJobLine(HeaderText& out, const RWCString& jobName) {
    out.append(kUel);
    out.append(kPjl);
    out.append(kJobName);
    out.append(jobName);
    out.append(kQuote);
    out.append(kCrLf);
}

// The context comment (configuration text, written as it is) and the user
// comment.
void appendComments(HeaderText& out, GObject* job) {
    RWCString text;
    out.append(kComment);
    out.append(kQuote);
    if (findSettingText(job, id::kContextComment, text)) {
        out.append(text);
        out.append(osSuffix());
    } else {
        out.append(kNoContext);
    }
    out.append(kQuote);
    out.append(kCrLf);

    RWCString user;
    if (findSettingText(job, pipeline::setting::kUserName, user)) {
        out.append(kComment);
        out.append(kQuote);
        out.append("Username: ");
        out.append(safeOr(user, ""));
        out.append(kQuote);
        out.append(kCrLf);
    }
}

// Job accounting. The time stamp accompanies the other accounting values; a
// job that carries none gets no accounting lines.
void appendAccounting(HeaderText& out, GObject* job, const LocalTime& now) {
    struct Account {
        const char* name;
        uint32_t setting;
    };
    const Account accounts[] = {{"JobAcct1=", pipeline::setting::kUserName},
                                {"JobAcct2=", pipeline::setting::kJobAccount2},
                                {"JobAcct3=", pipeline::setting::kJobAccount3},
                                {"JobAcct4=", 0},
                                {"JobAcct5=", pipeline::setting::kJobAccount5}};
    bool anyAccount = false;
    for (const Account& account : accounts)
        if (account.setting && findSetting(job, account.setting)) anyAccount = true;
    for (const Account& account : accounts) {
        RWCString value;
        if (account.setting == 0) {
            if (!anyAccount) continue;
            char stamp[64];
            std::snprintf(stamp, sizeof stamp, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", now.fields.usYear,
                          now.fields.usMonth, now.fields.usDay, now.fields.usHour, now.fields.usMinute,
                          now.fields.usSecond);
            value = RWCString(stamp);
        } else {
            if (!findSettingText(job, account.setting, value)) continue;
            value = safeOr(value, "");
        }
        out.append(kJobAttr);
        out.append(kQuote);
        out.append(account.name);
        out.append(value);
        out.append(kQuote);
        out.append(kCrLf);
    }
}

void appendDisplayMessage(HeaderText& out, GObject* job) {
    RWCString message;
    if (!findSettingText(job, id::kDisplayMessage, message)) return;
    out.append(kPjl);
    out.append(pcl::settingValueOr(job, id::kDisplayOperatorMessage, 0) != 0 ? "OPMSG DISPLAY = "
                                                                             : "RDYMSG DISPLAY = ");
    out.append(kQuote);
    out.append(safeOr(message, ""));
    out.append(kQuote);
    out.append(kCrLf);
}

// Copies, the free text, resolution enhancement, duplex, printing on the
// back side, the time stamps, cleaning and economy mode.
void appendJobOptions(HeaderText& out, GObject* job, const LocalTime& now) {
    int16_t value = 0;
    RWCString text;
    if (findSettingValue(job, driver::kAttrDocumentCopies, value) && value > 1) out.set("QTY=" + decimal(value));

    // Free text, appended as it is.
    if (findSettingText(job, id::kFreePjlText, text) && !text.isNull()) out.append(text);

    if (findSettingValue(job, id::kResolutionEnhancement, value) && value >= 0) {
        const char* ret = textAt(kRetTexts, value);
        out.set("RET", ret ? ret : "");
    }

    if (findSettingValue(job, driver::kAttrDuplex, value)) {
        if (value == pcl::pjl::kDuplexOff) {
            out.set("DUPLEX", "OFF");
        } else if (value == pcl::pjl::kDuplexShortEdge) {
            out.set("DUPLEX", "ON");
            out.set("BINDING", "SHORTEDGE");
        } else if (value == pcl::pjl::kDuplexLongEdge) {
            out.set("DUPLEX", "ON");
            out.set("BINDING", "LONGEDGE");
        }
    }

    if (findSettingValue(job, driver::setting::kPrintOnBackSide, value)) out.set("PRINTONBACKSIDE", value ? "ON" : "OFF");

    // Time stamps, last entry first.
    if (findSettingText(job, id::kTimeStamps, text)) {
        const std::vector<std::string> entries = timeStampEntries(text, now);
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) out.set(RWCString(it->c_str()));
    }

    if (findSettingValue(job, id::kCleaning, value)) out.set("CLEANING", value ? "ON" : "OFF");

    if (findSettingValue(job, id::kEconomyMode, value)) {
        if (value == 0) out.set("ECONOMODE", "OFF");
        else if (value == 1) out.set("ECONOMODE", "ON");
    }
}

// The stapling settings, which the output bin and the finishing share.
struct Stapling {
    bool has = false;
    int16_t value = 0;
    bool hasOption = false;
    int16_t option = 0;
};

Stapling staplingOf(GObject* job) {
    Stapling stapling;
    stapling.has = findSettingValue(job, id::kStapling, stapling.value);
    stapling.hasOption = findSettingValue(job, id::kStapleOption, stapling.option);
    return stapling;
}

// The output bin; true when it is written in the processing form (a bin of
// the processing range). Side effect: a booklet-maker setting that is not
// 1 is set to 0 in the job settings.
bool appendOutputBin(HeaderText& out, GObject* job, GObject* config, const Stapling& stapling) {
    int16_t bin = 0;
    if (!findSettingValue(job, id::kOutputBin, bin)) return false;
    if (bin < pcl::pjl::kFirstProcessingBin || bin > pcl::pjl::kLastProcessingBin) {
        out.set("OUTBIN=" + outputBinName(bin, config));
        return false;
    }
    out.set("PROCESSING", "OUTPUT");
    if (bin == pcl::pjl::kFaceUpBin) {
        out.set("PROCESSINGTYPE", "FACE_UP");
        out.set("PROCESSINGOPTION", "FACE_UP");
    } else if (bin == pcl::pjl::kFaceDownBin) {
        out.set("PROCESSINGTYPE", "FACE_DOWN");
        out.set("PROCESSINGOPTION", "FACE_DOWN");
    }
    if (GObject* booklet = findSetting(job, id::kBookletMaker)) {
        int16_t maker = 0;
        if (pcl::settingValue(booklet, maker) && maker == 1) {
            out.set("PROCESSINGTYPE", "BOOKLET_MAKER");
            out.set("PROCESSINGOPTION", "BOOKLET_MAKER");
        } else {
            pcl::setSettingValue(booklet, 0);
        }
    }
    if (stapling.has && stapling.value != 0) {
        out.set("PROCESSINGTYPE", "STAPLING");
        if (stapling.hasOption && stapling.option == pcl::pjl::kProcessingOneStaple)
            out.set("PROCESSINGOPTION", "ONE_STAPLE");
        else if (stapling.hasOption && stapling.option == pcl::pjl::kProcessingTwoStaple)
            out.set("PROCESSINGOPTION", "TWO_STAPLE");
    }
    out.set("PROCESSINGBOUNDARY", "MOPY");
    return true;
}

// Stapling and the thermal binder outside the processing form. Side
// effect: a binder switched off is set to 0 in the job settings.
void appendFinishing(HeaderText& out, GObject* job, const Stapling& stapling) {
    if (stapling.has && stapling.value != 0) {
        out.set("FINISH", "STAPLE");
        if (stapling.hasOption) {
            if (const char* option = textAt(kStapleOptions, stapling.option)) out.set("STAPLEOPTION", option);
        }
    } else if (stapling.has) {
        out.set("FINISH", "NONE");
        if (stapling.hasOption && stapling.option != pcl::pjl::kStapleOptionNoneKept) out.set("STAPLEOPTION", "NONE");
    }
    if (GObject* binder = findSetting(job, id::kThermalBinder)) {
        int16_t kind = 0;
        if (pcl::settingValue(binder, kind) && kind == pcl::pjl::kBinderRegular) {
            out.set("FINISH", "ON");
            out.set("FINISHERTYPE", "THERMALBINDER");
            out.set("FINISHEROPTION", "REGULARBIND");
        } else if (kind == pcl::pjl::kBinderOff) {
            out.set("FINISH", "NONE");
            pcl::setSettingValue(binder, 0);
        }
    }
}

void appendPageProtection(HeaderText& out, GObject* job) {
    int16_t value = 0;
    if (findSettingValue(job, id::kPageProtect, value) && value >= 0) {
        const char* protect = textAt(kPageProtectTexts, value);
        out.set("PAGEPROTECT", protect ? protect : kPageProtectAbove);
    }
}

void appendPaper(HeaderText& out, GObject* job, GObject* config) {
    GObject* media = findSetting(job, driver::kAttrPageMedia);
    if (!media || !findSetting(config, driver::setting::kPaperList)) return;
    const auto* paper = dynamic_cast<const GMedia*>(media);
    const int16_t paperId = paper ? paper->paperId() : pcl::pjl::kDefaultPaperId;
    if (GObject* entry = pipeline::configurationEntry(config, driver::setting::kPaperList, paperId))
        out.set("PAPER=" + entryText(entry));
    else
        out.set("PAPER", "CUSTOM");
}

// The tray temperature, for every tray the name map lists (last first), or
// for tray 1.
void appendTrayTemperature(HeaderText& out, GObject* job, GObject* config) {
    int16_t value = 0;
    if (!findSettingValue(job, id::kTemperature, value)) return;
    GObject* entry = pipeline::configurationEntry(config, id::kTemperatureMap, value);
    if (!entry) return;
    const RWCString temperature = entryText(entry);
    int16_t nameKey = 0;
    GObject* names = nullptr;
    if (findSetting(config, id::kTemperatureNameMap) && findSettingValue(job, id::kTemperatureNameKey, nameKey))
        names = pipeline::configurationEntry(config, id::kTemperatureNameMap, nameKey);
    if (!names) {
        out.set("TRAY1TEMP=" + temperature);
        return;
    }
    const RWCString list = entryText(names);
    std::vector<std::string> items;
    const std::string all(list.data(), list.length());
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = all.find(',', start);
        items.push_back(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    for (auto it = items.rbegin(); it != items.rend(); ++it) out.set(RWCString(it->c_str()) + "=" + temperature);
}

// The resolution, and the bits per pixel when the printer offers two bits
// per pixel or the job's mask asks for one bit at its resolution.
void appendResolution(HeaderText& out, GObject* job, GObject* config) {
    GObject* group = findSetting(job, objectid::kResolutionGroup);
    const int16_t resolution = pcl::settingValueOr(group, objectid::kResolutionX, pcl::pjl::kDefaultResolution);
    const int16_t bits = pcl::settingValueOr(group, objectid::kResolutionMode, pcl::pjl::kDefaultBitsPerPixel);
    out.set("RESOLUTION=" + decimal(resolution));
    bool writeBits = false;
    if (GObject* choices = findSetting(config, driver::setting::kResolutionList)) {
        pipeline::OwnedIterator it(choices->createIterator());
        while (it && !writeBits && it->advance()) {
            int16_t childBits = 0;
            if (findSettingValue(it->current(), objectid::kResolutionMode, childBits) &&
                childBits == pcl::pjl::kTwoBitsPerPixel)
                writeBits = true;
        }
    }
    int16_t mask = 0;
    if (!writeBits && bits == 1 && findSettingValue(job, id::kBitsPerPixelMask, mask)) {
        if ((resolution == pcl::pjl::kAlternateResolution && (mask & pcl::pjl::kBitsPerPixelMaskAt300)) ||
            (resolution == pcl::pjl::kDefaultResolution && (mask & pcl::pjl::kBitsPerPixelMaskAt600)))
            writeBits = true;
    }
    if (writeBits) out.set("BITSPERPIXEL=" + decimal(bits));
}

void appendEdgeToEdge(HeaderText& out, GObject* job) {
    int16_t value = 0;
    if (findSettingValue(job, driver::kAttrMarginsSwitch, value) && value >= 0)
        out.set("EDGETOEDGE", value ? "YES" : "NO");
}

void appendExtraLines(HeaderText& out, GObject* job) {
    for (const RWCString& line : stringList(job, id::kExtraPjlLines)) {
        out.append(line);
        out.append(kCrLf);
    }
}

// The page language; without a name the line is left out (an empty
// language would be a malformed command).
void appendEnterLanguage(HeaderText& out, GObject* state) {
    RWCString language;
    if (findSettingText(state, pipeline::kChildNameAttributeId, language) && !language.isNull()) {
        out.append(kEnterLanguage);
        out.append(language);
        out.append(kCrLf);
    }
}

}  // namespace

// --- Construction.

GPJL::GPJL() : GPeripheralComposite() {
    mediaState_ = new GState;
    ensureSubStates();
}

GPJL::GPJL(const uint32_t& objectId) : GPeripheralComposite(objectId) {
    mediaState_ = new GState;
    ensureSubStates();
}

GPJL::GPJL(const RWCString& name, GState* defaultState, GConfiguration* configuration, const uint32_t& objectId)
    : GPeripheralComposite(name, defaultState, configuration, objectId) {
    mediaState_ = new GState;
    ensureSubStates();
}

GPJL::GPJL(const GPJL& other) : GPeripheralComposite(other), jobName_(other.jobName_) {
    mediaState_ = other.mediaState_ ? new GState(*other.mediaState_) : new GState;
    ensureSubStates();
}

GPJL& GPJL::operator=(const GPJL& other) {
    if (this == &other) return *this;
    GPeripheralComposite::operator=(other);
    GState* state = other.mediaState_ ? new GState(*other.mediaState_) : new GState;
    if (state) {
        delete mediaState_;
        mediaState_ = state;
    }
    jobName_ = other.jobName_;
    return *this;
}

GPJL::~GPJL() { delete mediaState_; }

void GPJL::ensureSubStates() {
    const uint32_t ids[] = {graphics::kGraphicsStateId, graphics::kPageStateId, graphics::kDocumentStateId};
    GState* states[] = {defaultState(), currentState(), localDefaultState(), localCurrentState()};
    for (GState* state : states) {
        if (!state) continue;
        for (uint32_t subId : ids) {
            if (state->indexOfKey(classid::GState, subId) >= 0) continue;
            if (auto* sub = new GState(subId)) state->insert(sub);
        }
    }
}

QV_DEFINE_PERSISTENT(GPJL, GPeripheralComposite, classid::GPJL)

uint16_t GPJL::accept(GPeripheral& target) {
    // The printer adopts a copy as its job-control child.
    if (auto* printer = dynamic_cast<GPrinter*>(&target)) return printer->adoptJobControlChild(*this);
    return target.onPJL(*this);
}

// --- Persistence.

uint32_t GPJL::binaryStoreSize() const {
    GFieldWriter counter = GFieldWriter::counter();
    writeOwnFields(counter);
    return GPeripheralComposite::binaryStoreSize() + static_cast<uint32_t>(counter.written());
}

void GPJL::writeOwnFields(GFieldWriter& out) const {
    out.version(pcl::pjl::kVersion);
    out.object(mediaState_);
    out.string(jobName_);
}

void GPJL::readOwnFields(GFieldReader& in) {
    uint32_t version = 0;
    if (!in.good() || !in.version(version) || version != pcl::pjl::kVersion) return;
    if (GState* state = in.objectAs<GState>()) {
        delete mediaState_;
        mediaState_ = state;
    }
    if (!in.good()) return;
    RWCString name;
    if (in.string(name)) jobName_ = name;
}

template <class Carrier>
void GPJL::saveInScope(Carrier& carrier) const {
    StoredFormScope scope(StoredFormScope::saving);
    GPeripheralComposite::saveGuts(carrier);
    GFieldWriter out(carrier);
    writeOwnFields(out);
}

template <class Carrier>
void GPJL::restoreInScope(Carrier& carrier) {
    StoredFormScope scope(StoredFormScope::restoring);
    GPeripheralComposite::restoreGuts(carrier);
    GFieldReader in(carrier);
    readOwnFields(in);
}

void GPJL::saveGuts(RWvostream& stream) const { saveInScope(stream); }
void GPJL::saveGuts(RWFile& file) const { saveInScope(file); }
void GPJL::restoreGuts(RWvistream& stream) { restoreInScope(stream); }
void GPJL::restoreGuts(RWFile& file) { restoreInScope(file); }

// --- Commands.

bool GPJL::isPjlText(const RWCString& text) {
    const std::size_t length = text.length();
    const char* bytes = text.data();
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte == static_cast<unsigned char>(pcl::pjl::kQuote)) return false;
        if (byte < pcl::pjl::kFirstPrintable && byte != pcl::pjl::kTab) return false;
    }
    return true;
}

GCommand* GPJL::processCommand(GCommand* cmd) {
    if (!cmd || !isActive()) return cmd;
    const RWCollectableId kind = cmd->isA();
    if (kind != classid::GDocumentStart && kind != classid::GDocumentEnd && kind != classid::GJobAbort &&
        kind != classid::GManualDuplexFirstHalf)
        return cmd;
    int16_t enabled = 1;
    if (findSettingValue(stateFor(graphics::kDocumentStateId), id::kPjlEnabled, enabled) && enabled == 0) return cmd;
    GCommandPtr command(cmd);
    command = filterCommand(command);
    GCommand* result = command.get();
    command.release();
    return result;
}

uint16_t GPJL::onDocumentStart(GDocumentStart& command) {
    if (const uint16_t status = takeOverChannel(command)) return status;
    uint16_t shown = 0;
    const RWCString header = buildHeader(command, shown);
    // A child that failed the start fails the job before its header.
    if (shown) return shown;
    const uint16_t status = outputChannel()->write(header, nullptr);
    if (status != 0) return status;
    enterDocument();
    return 0;
}

RWCString GPJL::buildHeader(GDocumentStart& command, uint16_t& childStatus) {
    GObject* job = stateFor(graphics::kDocumentStateId);
    GObject* config = configuration();
    const LocalTime now = localTime();
    HeaderText out;
    jobName_ = safeDocumentName(command);
    appendJobLine(out, jobName_);
    appendComments(out, job);
    appendAccounting(out, job, now);
    appendDisplayMessage(out, job);
    appendJobOptions(out, job, now);
    const Stapling stapling = staplingOf(job);
    const bool processingForm = appendOutputBin(out, job, config, stapling);
    if (!processingForm) appendFinishing(out, job, stapling);
    appendPageProtection(out, job);
    appendPaper(out, job, config);
    appendTrayTemperature(out, job, config);
    appendJobStorage(out, job, command);
    // The media seen so far belong to the previous job.
    if (mediaState_) mediaState_->clear();
    appendResolution(out, job, config);
    appendEdgeToEdge(out, job);
    // The children see the document start before the header goes out.
    childStatus = pipeline::showToChildren(*this, command);
    appendExtraLines(out, job);
    appendEnterLanguage(out, currentState());
    return out.text();
}

RWCString GPJL::buildEndOfJob(GObject* endSettings) {
    GObject* job = stateFor(graphics::kDocumentStateId);
    RWCString text(kUel);
    for (const RWCString& line : stringList(job, id::kExtraPjlLines)) {
        text.append(line);
        text.append(kCrLf);
    }
    // A message a filter gives the document's end (the manual-duplex
    // filter's request to turn the paper) goes to the panel before the end
    // of job: the header has long been written.
    if (endSettings) {
        HeaderText message;
        appendDisplayMessage(message, endSettings);
        text.append(message.text());
    }
    text.append(kPjl);
    text.append(kEojName);
    text.append(jobName_);
    text.append(kQuote);
    text.append(kCrLf);
    text.append(kUel);
    return text;
}

uint16_t GPJL::onDocumentEnd(GDocumentEnd& command) {
    enterIdle();
    const uint16_t shown = pipeline::showToChildren(*this, command);
    GOutputChannel* channel = command.outputChannel() ? command.outputChannel() : outputChannel();
    // Without a channel there is nowhere the end of job could go; the
    // printer reports the missing channel itself. A child that failed the
    // end fails it before the end of job.
    if (!channel) return shown;
    const uint16_t status = shown ? shown : channel->write(buildEndOfJob(command.payload()), nullptr);
    // A channel of its own is closed whatever the end met: left open, its
    // job would stay unended until the next document. The first failure is
    // the answer.
    if (ownsChannel() && channel == outputChannel()) {
        const uint16_t closed = channel->close();
        setOutputChannel(nullptr, 0);
        if (status == 0) return closed;
    }
    return status;
}

// The break between the passes of a manual-duplex job: the message it
// carries goes to the panel, the language is left for it and entered again
// (the page language sends its set-up anew after the reset this makes).
// Deviation: the PJL stage takes the break as well as the document's start,
// end and abort (processCommand), so that the panel tells the user which
// stack goes into the manual feed and how; the printer's own manual-feed
// prompt says neither.
uint16_t GPJL::onManualDuplexFirstHalf(GManualDuplexFirstHalf& command) {
    GOutputChannel* channel = command.outputChannel() ? command.outputChannel() : outputChannel();
    if (!channel || !command.payload()) return 0;
    HeaderText text;
    text.append(kUel);
    appendDisplayMessage(text, command.payload());
    appendEnterLanguage(text, currentState());
    return channel->write(text.text(), nullptr);
}

uint16_t GPJL::onJobAbort(GJobAbort& command) {
    enterIdle();
    // An owned channel that could not be aborted is the abort's failure.
    return GPeripheralComposite::onJobAbort(command);
}

uint16_t GPJL::onMedia(GMedia& media) {
    if (mediaState_) {
        if (GObject* copy = media.copy()) mediaState_->insert(copy);
    }
    return 0;
}

uint16_t GPJL::onValueAttribute(GValueAttribute&) { return 0; }
uint16_t GPJL::onStringAttribute(GStringAttribute&) { return 0; }
uint16_t GPJL::onEnumAttribute(GEnumAttribute&) { return 0; }
uint16_t GPJL::onRangeAttribute(GRangeAttribute&) { return 0; }
uint16_t GPJL::onKorval(GKorval&) { return 0; }
uint16_t GPJL::onPcl5e(GPcl5e&) { return 0; }
uint16_t GPJL::onPostScript(GPostScript&) { return 0; }

namespace pcl {
bool registerPjlClasses() { return g_pjlClasses.registerClasses(&framework::unregisterGroup<g_pjlClasses>); }
}  // namespace pcl

void GPJL::rebuildStates(GPeripheral*) {
    refillConfiguration();
    pipeline::shareMergedStates(*this);
    GPeripheral::rebuildStates(this);
}
