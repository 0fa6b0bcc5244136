/*
 * Answers a plug-in module's request for one numbered value by translating the job's settings into
 * the codes of the module interface. getExtensionValue takes the manager's shared record and hands
 * it, with the caller's output, to a short-lived Getters object that picks a getter by value id.
 * The command being handled decides whether a job setting is read from that command's payload or
 * from the settings root, so the same id can answer differently at different events. Device values
 * come from a group under the root whatever the command. Nothing is cached between calls, and the
 * output is written only when the status is kAnswered.
 */
#include "driver/extension_values.h"

#include "driver/driver_ids.h"
#include "driver/extension_manager.h"
#include "framework/attribute_composite.h"
#include "framework/class_ids.h"
#include "framework/framework_ids.h"
#include "framework/media.h"
#include "framework/short_pair.h"
#include "framework/value_attribute.h"
#include "graphics/command.h"
#include "pipeline/peripheral.h"
#include "pipeline/pipeline_ids.h"
#include "platform/platform_ids.h"

namespace driver {

namespace {

constexpr uint16_t kAnswered = QVEXT_OK;
// The id is known but cannot be supplied now: the setting, its group, the media or the command is
// absent. The caller's output keeps its old content.
constexpr uint16_t kNoValue = QVEXT_NO_VALUE;
// Comes only from the default case of answer(). A call with a null context gets kNoValue even for
// an id that does not exist.
constexpr uint16_t kUnknownId = QVEXT_UNKNOWN_VALUE;

// Settings ids the getters read.
namespace sid {
constexpr uint32_t kMedia = kAttrPageMedia;
constexpr uint32_t kPaperId = kAttrPaperId;
constexpr uint32_t kMediaTypeName = kAttrFirstMediaType;
constexpr uint32_t kFollowingMediaType = kAttrLaterMediaType;
constexpr uint32_t kBackCoverMediaType = 973;
constexpr uint32_t kFirstTray = kAttrFirstTray;
constexpr uint32_t kFollowingTray = kAttrLaterTray;
constexpr uint32_t kBackCoverTray = 921;
constexpr uint32_t kOutputBin = pipeline::setting::kOutputBin;
constexpr uint32_t kDuplex = kAttrDuplex;
constexpr uint32_t kBooklet = kAttrBooklet;
constexpr uint32_t kBookletPaper = kAttrBookletPaper;
constexpr uint32_t kLayoutGroup = driver::kLayoutGroup;
constexpr uint32_t kPagesPerSide = kAttrPagesPerSide;
constexpr uint32_t kLayoutSetting = 268;
constexpr uint32_t kStapling = pipeline::setting::kStapling;
constexpr uint32_t kStapleOption = pipeline::setting::kStapleOption;
constexpr uint32_t kResolutionGroup = objectid::kResolutionGroup;
constexpr uint32_t kResolutionX = objectid::kResolutionX;
constexpr uint32_t kResolutionY = objectid::kResolutionY;
constexpr uint32_t kResolutionMode = objectid::kResolutionMode;
constexpr uint32_t kMarginsSwitch = kAttrMarginsSwitch;
// Looked up in the device settings group, not in the source that the command selects.
constexpr uint32_t kMarginsGate = 444;
constexpr uint32_t kFitToPaper = kAttrFitToPaper;
constexpr uint32_t kFitCompanion = kAttrFitCompanion;
constexpr uint32_t kScaling = kAttrScaling;
constexpr uint32_t kCopies = kAttrCopies;
constexpr uint32_t kDocumentCopies = kAttrDocumentCopies;
constexpr uint32_t kFitTargetPaper = kAttrFitPaper;
constexpr uint32_t kOrientation = objectid::kOrientation;
constexpr uint32_t kEconomy = pipeline::setting::kEconomyMode;
constexpr uint32_t kDeviceSettings = platform::kDeviceGroup;
// Device settings of group 365.
constexpr uint32_t kDeviceOption = setting::kDevice239;
constexpr uint32_t kDeviceDuplexUnit = setting::kDeviceDuplexUnit;
constexpr uint32_t kDevice925 = setting::kDevice925;
constexpr uint32_t kDeviceMemory = setting::kDeviceMemory;
constexpr uint32_t kDeviceKeepsDocument = kAttrDeviceKeepsDocument;
}  // namespace sid

// Where a command-dependent getter reads: the command's attribute set (P)
// or the settings root (R), by the command being handled.
enum class From { payload, root };

// Where one value is read at the two events that can differ.
struct Sources {
    From documentStart;
    From pageStart;
    // The page end always reads the settings root.
};

// The letters give the source at document start, page start and page end, in that order. kRPR, for
// example, reads the root at document start, the payload at page start and the root again at page
// end.
constexpr Sources kPPR{From::payload, From::payload};
constexpr Sources kPRR{From::payload, From::root};
constexpr Sources kRPR{From::root, From::payload};
constexpr Sources kRRR{From::root, From::root};

// Serves a single request. It keeps references to the shared record and to the caller's output, so
// it must not outlive either.
class Getters {
public:
    Getters(GExtensionSharedRecord& shared, uint16_t& out) : shared_(shared), out_(out) {}

    uint16_t answer(uint16_t valueId);

private:
    // The source of a command-dependent getter, with whether it is the
    // payload; null when the command has none.
    GObject* source(const Sources& sources, bool& isPayload) const {
        // Set before the early returns so that callers see a defined flag even when there is no
        // source.
        isPayload = false;
        GCommand* command = shared_.command;
        if (!command) return nullptr;
        From from;
        // Compares the exact class id. A document end falls to the default, so ids read through
        // this function have no value there, except those whose getter supplies a fallback (210
        // and 245).
        switch (command->isA()) {
        case classid::GDocumentStart: from = sources.documentStart; break;
        case classid::GPageStart: from = sources.pageStart; break;
        case classid::GPageEnd: from = From::root; break;
        default: return nullptr;
        }
        isPayload = from == From::payload;
        // The flag can be true while the returned payload is null, so callers test the pointer
        // before they use the flag.
        return isPayload ? command->payload() : shared_.settingsRoot;
    }
    GObject* source(const Sources& sources) const {
        bool isPayload = false;
        return source(sources, isPayload);
    }
    // Does not look at the command, so ids 260 to 264 can be answered at document end too, as long
    // as a settings root is set.
    GObject* deviceSettings() const {
        return shared_.settingsRoot ? shared_.settingsRoot->findById(sid::kDeviceSettings) : nullptr;
    }
    // An object under the media id that is not a GMedia gives null and is treated like a missing
    // one.
    static GMedia* mediaIn(GObject* tree) {
        return tree ? dynamic_cast<GMedia*>(tree->findById(sid::kMedia)) : nullptr;
    }
    // Accepts a null tree so that callers can pass the result of source() or findById() straight
    // in.
    static bool valueIn(GObject* tree, uint32_t id, int16_t& value) {
        return tree && framework::findSettingValue(tree, id, value);
    }
    // The one place that sets the output. A negative number wraps to 16 bits: a setting of -1 that
    // no getter maps reaches the module as 65535.
    uint16_t write(int32_t value) {
        out_ = static_cast<uint16_t>(value);
        return kAnswered;
    }
    // A value of the source passed through `map`.
    template <class Map>
    uint16_t mapped(const Sources& sources, uint32_t id, Map map) {
        int16_t value = 0;
        if (!valueIn(source(sources), id, value)) return kNoValue;
        return write(map(value));
    }
    uint16_t unchanged(const Sources& sources, uint32_t id) {
        return mapped(sources, id, [](int16_t v) { return int32_t{v}; });
    }
    // Only 1 counts as on; 0, 2 and -1 all become 0.
    uint16_t switchValue(const Sources& sources, uint32_t id) {
        return mapped(sources, id, [](int16_t v) { return v == 1 ? 1 : 0; });
    }
    // With asSwitch the value is folded to 0 or 1 as in switchValue; without it the stored number
    // goes out unchanged.
    uint16_t deviceSwitch(uint32_t id, bool asSwitch) {
        int16_t value = 0;
        if (!valueIn(deviceSettings(), id, value)) return kNoValue;
        return write(asSwitch ? (value == 1 ? 1 : 0) : int32_t{value});
    }
    // A paper id read from the media 259 of the payload, or from `rootId`
    // of the settings root.
    uint16_t paper(const Sources& sources, uint32_t rootId);
    uint16_t mediaType(const Sources& sources, uint32_t rootTextId);
    uint16_t rootMediaType(uint32_t id);
    uint16_t geometry(uint16_t valueId);
    uint16_t orientation();
    uint16_t resolution();
    uint16_t margins();
    uint16_t stapleOption();
    uint16_t documentCopies();
    uint16_t generator();

    GExtensionSharedRecord& shared_;
    uint16_t& out_;
};

// rootId is used only on the root path, because a payload carries its paper inside the media
// object. Both paths end in paperCodeForPaperId, so a paper without a code is still answered, with
// 59.
uint16_t Getters::paper(const Sources& sources, uint32_t rootId) {
    bool isPayload = false;
    GObject* tree = source(sources, isPayload);
    if (!tree) return kNoValue;
    if (isPayload) {
        GMedia* media = mediaIn(tree);
        if (!media) return kNoValue;
        return write(paperCodeForPaperId(static_cast<uint16_t>(media->paperId())));
    }
    int16_t value = 0;
    if (!valueIn(tree, rootId, value)) return kNoValue;
    return write(paperCodeForPaperId(static_cast<uint16_t>(value)));
}

// The payload gives the type name through its media, the root as a text setting. A name the table
// lacks is answered with 83 rather than kNoValue.
uint16_t Getters::mediaType(const Sources& sources, uint32_t rootTextId) {
    bool isPayload = false;
    GObject* tree = source(sources, isPayload);
    if (!tree) return kNoValue;
    if (isPayload) {
        GMedia* media = mediaIn(tree);
        if (!media) return kNoValue;
        return write(mediaTypeCode(media->mediaType()));
    }
    RWCString name;
    if (!framework::findSettingText(tree, rootTextId, name)) return kNoValue;
    return write(mediaTypeCode(name));
}

uint16_t Getters::rootMediaType(uint32_t id) {
    // Reads the root at all three events but still goes through source(), so without a handled
    // command there is no value.
    GObject* tree = source(kRRR);
    RWCString name;
    if (!tree || !framework::findSettingText(tree, id, name)) return kNoValue;
    return write(mediaTypeCode(name));
}

// The media is looked up under the same id in payload and root, so one path serves both. Ids 64 to
// 67 run vertical pair first: origin y, margin y, origin x, margin x.
uint16_t Getters::geometry(uint16_t valueId) {
    GMedia* media = mediaIn(source(kPPR));
    if (!media) return kNoValue;
    GShortPair margins;
    media->rightBottomMargins(margins);
    switch (valueId) {
    case 60: return write(media->size().width());
    case 61: return write(media->size().height());
    case 62: return write(media->imageableSize().width());
    case 63: return write(media->imageableSize().height());
    case 64: return write(media->imageableOrigin().y());
    case 65: return write(margins.y());
    case 66: return write(media->imageableOrigin().x());
    // Stands for 67, since answer() sends only 60 to 67 here. A new id routed to this getter needs
    // its own case, or it would get the margin's x.
    default: return write(margins.x());
    }
}

uint16_t Getters::orientation() {
    bool isPayload = false;
    GObject* tree = source(kPPR, isPayload);
    if (!tree) return kNoValue;
    int32_t degrees = 0;
    if (isPayload) {
        GMedia* media = mediaIn(tree);
        if (!media) return kNoValue;
        degrees = media->orientation();
    } else {
        int16_t value = 0;
        if (!valueIn(tree, sid::kOrientation, value)) return kNoValue;
        degrees = value;
    }
    // Both sources use degrees. A quarter turn of 90 becomes 72, -1 means no value, and a number
    // outside the four turns, such as 45, is passed on as it is.
    switch (degrees) {
    case -1: return kNoValue;
    case 0: return write(71);
    case 90: return write(72);
    case 180: return write(73);
    case 270: return write(74);
    default: return write(degrees);
    }
}

uint16_t Getters::resolution() {
    GObject* tree = source(kPPR);
    GObject* group = tree ? tree->findById(sid::kResolutionGroup) : nullptr;
    int16_t x = 0, y = 0, mode = 0;
    // All three settings must be present, even for 1200 by 1200, where the mode does not affect
    // the code.
    if (!valueIn(group, sid::kResolutionX, x) || !valueIn(group, sid::kResolutionY, y) ||
        !valueIn(group, sid::kResolutionMode, mode))
        return kNoValue;
    if (x == 300 && y == 300 && mode == 1) return write(201);
    if (x == 600 && y == 600 && mode == 1) return write(202);
    if (x == 600 && y == 600 && mode == 2) return write(204);
    if (x == 1200 && y == 1200) return write(203);
    // Combinations without a code fall back to the horizontal number alone: 600 by 300 answers
    // 600, and so does 600 by 600 with mode 3.
    return write(x);
}

uint16_t Getters::margins() {
    int16_t gate = -1;
    if (!valueIn(deviceSettings(), sid::kMarginsGate, gate)) gate = -1;
    // A missing gate counts as -1 and is answered before the source is consulted, so this case
    // gives 211 even when no command is being handled.
    if (gate == -1) return write(211);
    int16_t value = 0;
    if (!valueIn(source(kPRR), sid::kMarginsSwitch, value)) return kNoValue;
    // With the gate present, -1 still maps to 211, while any other value, such as 0 or 1, goes out
    // unchanged.
    return write(value == -1 ? 211 : value);
}

uint16_t Getters::stapleOption() {
    GObject* tree = source(kPRR);
    int16_t stapling = 0, option = 0;
    // The stapling setting must exist for an answer, though its value is not used here.
    if (!valueIn(tree, sid::kStapling, stapling) || !valueIn(tree, sid::kStapleOption, option)) return kNoValue;
    // Options 0 to 7 become 192 to 199, so option 3 gives 195. An option outside that range keeps
    // its number.
    return write(option >= 0 && option <= 7 ? 192 + option : option);
}

// Answers whether there is more than one copy, not how many: 3 gives 1, and 1 gives 0. A missing
// setting or source also gives 0, so this getter never returns kNoValue.
uint16_t Getters::documentCopies() {
    int16_t copies = 0;
    const bool found = valueIn(source(kRRR), sid::kDocumentCopies, copies);
    write(found && copies > 1 ? 1 : 0);
    return kAnswered;
}

uint16_t Getters::generator() {
    const GPeripheral* peripheral = shared_.generator;
    if (!peripheral) return kNoValue;
    // Matches the exact class id, so a generator of another class has no value.
    switch (peripheral->isA()) {
    case classid::GKorval: return write(12);
    case classid::GPcl5e: return write(11);
    default: return kNoValue;
    }
}

// Maps each value id to its source and translation. An id added here needs a choice of Sources,
// which fixes what it reads at each event.
uint16_t Getters::answer(uint16_t valueId) {
    switch (valueId) {
    case 10: return generator();
    case 30: return paper(kPPR, sid::kPaperId);
    case 60: case 61: case 62: case 63: case 64: case 65: case 66: case 67: return geometry(valueId);
    case 70: return orientation();
    case 80: return mediaType(kPPR, sid::kMediaTypeName);
    case 81: return rootMediaType(sid::kFollowingMediaType);
    case 82: return rootMediaType(sid::kBackCoverMediaType);
    case 110: return mapped(kRPR, sid::kFirstTray, [](int16_t v) { return int32_t{trayCode(uint16_t(v))}; });
    case 111: return mapped(kRRR, sid::kFollowingTray, [](int16_t v) { return int32_t{trayCode(uint16_t(v))}; });
    case 112: return mapped(kRRR, sid::kBackCoverTray, [](int16_t v) { return int32_t{trayCode(uint16_t(v))}; });
    case 130:
        return mapped(kPRR, sid::kOutputBin, [](int16_t v) -> int32_t {
            switch (v) {
            case 0: return 131;
            case 1: return 132;
            case 2: return 133;
            case 3: return 134;
            case 4: return 149;
            case 5: return 135;
            case 6: return 136;
            // Bins 13 to 24 become 137 to 148, which is why bin 4 has 149, outside the run. Bins 7
            // to 12 and other numbers pass unchanged.
            default: return v >= 13 && v <= 24 ? v + 124 : v;
            }
        });
    case 150:
        // Only 1 and 2 have codes; 0 stays 0.
        return mapped(kPPR, sid::kDuplex, [](int16_t v) -> int32_t { return v == 1 ? 152 : v == 2 ? 153 : v; });
    case 160:
        return mapped(kPRR, sid::kBooklet, [](int16_t v) -> int32_t { return v == 1 ? 161 : v == 2 ? 162 : v; });
    case 165:
        return mapped(kRRR, sid::kBookletPaper, [](int16_t v) { return int32_t{paperCodeForPaperId(uint16_t(v))}; });
    case 170: {
        GObject* tree = source(kPRR);
        int16_t v = 0;
        // The setting is searched inside the layout group, so a source without that group has no
        // value.
        if (!valueIn(tree ? tree->findById(sid::kLayoutGroup) : nullptr, sid::kPagesPerSide, v)) return kNoValue;
        switch (v) {
        // One page per side is reported as 0, not as a code of the 172 to 176 run. A count not
        // listed, such as 8, is passed on as a plain number.
        case 1: return write(0);
        case 2: return write(172);
        case 4: return write(173);
        case 6: return write(174);
        case 9: return write(175);
        case 16: return write(176);
        default: return write(v);
        }
    }
    case 180: {
        GObject* tree = source(kPRR);
        int16_t v = 0;
        if (!valueIn(tree ? tree->findById(sid::kLayoutGroup) : nullptr, sid::kLayoutSetting, v)) return kNoValue;
        // Settings 0 to 3 become 181 to 184, so 2 gives 183; others are unchanged.
        return write(v >= 0 && v <= 3 ? 181 + v : v);
    }
    case 190: return unchanged(kPRR, sid::kStapling);
    case 191: return stapleOption();
    case 200: return resolution();
    case 210: return margins();
    case 220: return switchValue(kPRR, sid::kFitToPaper);
    case 224: return switchValue(kPRR, sid::kFitCompanion);
    case 230: return unchanged(kPRR, sid::kScaling);
    case 240: return unchanged(kPRR, sid::kCopies);
    case 245: return documentCopies();
    case 250:
        return mapped(kRRR, sid::kFitTargetPaper, [](int16_t v) { return int32_t{paperCodeForPaperId(uint16_t(v))}; });
    case 260: return deviceSwitch(sid::kDeviceOption, true);
    case 261: return deviceSwitch(sid::kDeviceDuplexUnit, true);
    case 262: return deviceSwitch(sid::kDevice925, false);
    case 263: return deviceSwitch(sid::kDeviceMemory, false);
    case 264: return deviceSwitch(sid::kDeviceKeepsDocument, true);
    case 265: return unchanged(kPRR, sid::kEconomy);
    default: return kUnknownId;
    }
}

}  // namespace

uint16_t getExtensionValue(uint16_t valueId, uint16_t& out, GExtensionManager* context) {
    GExtensionSharedRecord* shared = context ? context->sharedRecord() : nullptr;
    // A null context is the only way to get here without a shared record.
    if (!shared) return kNoValue;
    Getters getters(*shared, out);
    return getters.answer(valueId);
}

uint16_t paperCodeForPaperId(uint16_t paperId) {
    switch (paperId) {
    case 1: return 31;
    case 6: return 32;
    case 8: return 40;
    case 13: return 42;
    case 14: return 43;
    case 15: return 41;
    case 16: return 44;
    case 17: return 34;
    case 21: return 35;
    case 22: return 36;
    case 23: return 33;
    case 27: return 37;
    case 39: return 38;
    case 40: return 39;
    case 41: return 47;
    case 42: return 48;
    case 43: return 50;
    case 44: return 49;
    case 55: return 46;
    // An unlisted id collapses to 59 and its number is lost, unlike in trayCode. A setting of -1
    // arrives as 65535 and ends here as well.
    default: return 59;
    }
}

uint16_t mediaTypeCode(const RWCString& name) {
    struct Entry {
        const char* name;
        uint16_t code;
    };
    // Several codes have two spellings, such as Glossy and Gloss for 97. The first equal name
    // wins, so a new spelling needs only another entry with the same code.
    static constexpr Entry kTable[] = {
        {"Plain", 89},        {"Preprinted", 90},  {"Letterhead", 88},  {"Transparency", 94},
        {"Prepunched", 91},   {"Labels", 87},      {"Bond", 84},        {"Recycled", 92},
        {"Color", 86},        {"Card Stock", 85},  {"Rough", 93},       {"Vellum", 95},
        {"Heavy", 96},        {"Glossy", 97},      {"Gloss", 97},       {"28lb Type1", 98},
        {"28 lb Type1", 98},  {"28lb Type2", 99},  {"28 lb Type2", 99}, {"Envelope", 100},
    };
    for (const Entry& entry : kTable) {
        if (name == RWCString(entry.name)) return entry.code;
    }
    // Given for a name that equals no entry, an empty one included.
    return 83;
}

uint16_t trayCode(uint16_t tray) {
    switch (tray) {
    case 1: return 116;
    case 2: return 126;
    case 3: return 117;
    case 4: return 127;
    case 5: return 128;
    case 6: return 115;
    case 13: return 118;
    case 18: return 114;
    case 19: return 113;
    case 20: return 119;
    // Trays 21 to 26 become 120 to 125, so 21 gives 120. A tray without a code, such as 7, keeps
    // its own number.
    default: return tray >= 21 && tray <= 26 ? tray + 99 : tray;
    }
}

}  // namespace driver
