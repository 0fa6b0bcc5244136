/*
 * Turns a parsed printer description into a stored object tree and writes it as a printer folder
 * of a store. Builder checks the description first, then recurses through its nodes and leaves a
 * root with the peripheral chain and three lookup maps, plus detached copies of the nodes that
 * become printer-data values. writeModel drives the rest in a fixed order: serialise the tree,
 * create the folder, write and seal the data file, store the values, derive the default DEVMODE,
 * write the spooler text. The DEVMODE step takes the tree apart, so the tree must be saved before
 * it.
 */
#include "model_builder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "classlib/bstream.h"
#include "classlib/factory.h"
#include "classlib/persist.h"
#include "classlib/vstream.h"
#include "engine/testing.h"
#include "filters/manual_duplex_filter.h"
#include "fonts/device_font_list.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/bin.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/form_to_tray_database.h"
#include "framework/framework_ids.h"
#include "framework/imageable_area.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/paper_handling_device.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/range_attribute.h"
#include "framework/resource_mapping.h"
#include "framework/selection_string.h"
#include "framework/string_attribute.h"
#include "framework/tray.h"
#include "framework/value32_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/dither_matrix.h"
#include "graphics/state.h"
#include "pcl/pcl5e.h"
#include "pcl/pcl5e_text.h"
#include "pcl/pcl_template_expander.h"
#include "pcl/pjl.h"
#include "pclxl/korval.h"
#include "postscript/post_script.h"
#include "pipeline/peripheral_composite.h"
#include "pipeline/pipeline_ids.h"
#include "pipeline/printer.h"
#include "platform/os_factory.h"
#include "platform/settings_codec.h"
#include "winnt/dev_mode.h"
#include "winnt/device_nt.h"
#include "winnt/printer_data_values.h"

namespace qvmodel {

namespace {

// Ids of the stored printer object and of what the builder makes itself.
constexpr uint32_t kChainRootId = 353;
// These three ids are the keys under which the root holds its maps; writeDefaultDevMode takes the
// maps out again by the same numbers, so the two places must change together.
constexpr uint32_t kFormMapId = 191;
constexpr uint32_t kOsTrayMapId = 84;
constexpr uint32_t kSourceMapId = 194;
constexpr uint32_t kMarginGroupId = 331;
// marginGroup adds the side's index to this id, so the four ids must stay consecutive and in the
// order of the description's margins.
constexpr uint32_t kMarginLeftId = 332;  // 333 top, 334 right, 335 bottom follow
constexpr uint32_t kResolutionXId = 323;
constexpr uint32_t kResolutionYId = 324;
// Every entry of a "resolutions" node carries this third attribute beside X and Y, with the one
// value below.
constexpr uint32_t kResolutionModeId = 325;
constexpr int16_t kDefaultResolutionMode = 1;
constexpr uint32_t kNamedWatermarkGroup = 380;  // one of the printer's named watermarks
constexpr uint32_t kWatermarkNameString = 384;  // its name
using framework::kLargestCustomPaperId;
using framework::kSmallestCustomPaperId;
// The media pool holds each paper once per orientation, so an entry added here lengthens every
// pool by another full set of papers.
constexpr int32_t kOrientations[] = {0, 90, 180, 270};
// The settings template's storage mode: P.359.366.940; 1 asks for the
// settings codec for every printer-data value but the bin pool.
constexpr uint32_t kTemplateId = 359;
// Second and third steps of the path; storageMode looks up 359 in the printer's configuration, 366
// inside that and 940 inside that.
constexpr uint32_t kProfilesId = 366;
constexpr uint32_t kStorageModeId = 940;
// valueBytes compares the model's mode with this one; every other mode, including the 0 of a
// missing path, gives plain object records.
constexpr int16_t kCodecStorageMode = 1;
constexpr const char16_t* kBinPoolValue = u"WJTBinPool";
// Bounds the COUNT of a "capabilities" node, so that a mistyped number in a description cannot ask
// for a huge record.
constexpr uint32_t kMaxCapabilityBits = 4096;

// Widens byte by byte, without decoding UTF-8. The unsigned loop variable matters: byte 0xE9
// becomes U+00E9, where a signed char would be extended to 0xFFE9.
std::u16string toWide(const std::string& text) {
    std::u16string wide;
    for (unsigned char c : text) wide += static_cast<char16_t>(c);
    return wide;
}

// The characters of UTF-8 text (each below U+FFFF) as the character map
// the stored-job name check reads: language 0, the segment count times
// two, the search range, entry selector and range shift, the segments' end
// codes, a pad word and their start codes, every word little-endian. False
// for text that is not UTF-8 or holds a character outside the range.
bool characterTable(const std::string& text, std::string& table) {
    // The set sorts the characters and drops repeats; the merging into segments below relies on
    // ascending codes.
    std::set<uint16_t> codes;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // A continuation byte in lead position and the lead of a four-byte sequence both get
        // length 0 and are refused, as is a sequence cut off by the end of the text.
        const std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 0;
        if (length == 0 || i + length > text.size()) return false;
        // The lead keeps 5 payload bits in a two-byte sequence and 4 in a three-byte one, and each
        // further byte adds 6. For C3 A9: 0x03 shifted left by 6 is 0xC0, and with 0x29 it becomes
        // 0xE9.
        uint32_t code = length == 1 ? lead : lead & (length == 2 ? 0x1Fu : 0x0Fu);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // A character spelt with more bytes than it needs is refused: C0 80 decodes to 0, which is
        // below the 0x80 a two-byte sequence must reach.
        const uint32_t smallest = length == 1 ? 0 : length == 2 ? 0x80 : 0x800;
        // Zero, the surrogates and 0xFFFF are refused too, so what passes fits the 16-bit cast
        // below without loss.
        if (code < smallest || code == 0 || code >= 0xFFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        codes.insert(static_cast<uint16_t>(code));
        i += length;
    }
    // Runs of consecutive codes as first and last code. "abd" gives 61-62 and 64-64, two segments.
    std::vector<std::pair<uint16_t, uint16_t>> segments;
    for (uint16_t code : codes) {
        if (!segments.empty() && segments.back().second + 1 == code) segments.back().second = code;
        else segments.push_back({code, code});
    }
    const uint32_t count = static_cast<uint32_t>(segments.size());
    // Finds the largest power of two not above the segment count, and its exponent. Three segments
    // give power 2 and selector 1, hence a search range of 4 and a range shift of 6 - 4 = 2.
    uint32_t power = 1, selector = 0;
    while (power * 2 <= count) {
        power *= 2;
        ++selector;
    }
    // Empty text is accepted and has no segments; the range, selector and shift are then written
    // as 0 and the table is six zero words.
    const uint32_t searchRange = count ? 2 * power : 0;
    table.clear();
    auto word = [&](uint32_t w) {
        table.push_back(static_cast<char>(w & 0xFF));
        table.push_back(static_cast<char>((w >> 8) & 0xFF));
    };
    // For "abd" the words are 0, 4, 4, 1, 0, then the ends 62 and 64, the pad 0, and the starts 61
    // and 64 (codes in hex): ten words, 20 bytes. The ends must come in the same segment order as
    // the starts, since a reader pairs them by position.
    word(0);
    word(2 * count);
    word(searchRange);
    word(count ? selector : 0);
    word(2 * count - searchRange);
    for (const auto& s : segments) word(s.second);
    word(0);
    for (const auto& s : segments) word(s.first);
    return true;
}

// Builds one model from one description. It keeps references to the description and to the error
// string, so both must outlive it, and build is meant to run once per Builder because it fills
// margins_ anew. The tree functions call each other: fill walks the nodes, node makes the objects
// of one, and composite goes back to fill for a block.
class Builder {
public:
    Builder(const Description& d, std::string& error) : d_(d), error_(error) {}

    // The margin configuration is a working object of the builder: it is lent to
    // computeImageableArea and goes into no tree, so it is released here.
    ~Builder() { framework::releaseObject(margins_); }

    // On false the error string holds the reason. The model may then already own a root and some
    // values, which its destructor releases.
    bool build(BuiltModel& model) {
        if (!check()) return false;
        // Must come before the first fill: a "media" or "media-pool" node anywhere in the
        // description computes its imageable area from margins_.
        margins_ = marginConfiguration();
        if (!margins_) return fail(0, "out of memory");

        auto* rootConfiguration = new GConfiguration(pipeline::kConfigurationId);
        auto* printerConfiguration = new GConfiguration(pipeline::kConfigurationId);
        auto* printerState = new GState(pipeline::kPeripheralStateId);
        // The holders keep the three objects through the early returns below, before a peripheral
        // has been made to take them.
        GObjectPtr holdRoot(rootConfiguration), holdPrinter(printerConfiguration), holdState(printerState);
        // The state takes settings attributes alone, the two configurations take any node. The
        // chain stops at the first failure, so the error is that of the first bad node.
        if (!fill(d_.chain, *rootConfiguration, false) || !fill(d_.printer, *printerConfiguration, false) ||
            !fill(d_.printerState, *printerState, true))
            return false;
        // Read once the printer's configuration is filled, since the mode is itself a node of the
        // description; valueBytes uses it later to choose the format.
        model.storageMode = storageMode(*printerConfiguration);

        GPeripheral* language = generator(d_.language, pipeline::kLanguageChildId, true);
        if (!language) return false;
        GObjectPtr holdLanguage(language);
        GPeripheral* jobControl = generator(d_.jobControl, pipeline::kJobControlChildId, false);
        if (!jobControl) return false;
        GObjectPtr holdJobControl(jobControl);

        // The state and configuration go to the printer peripheral; the language generator is
        // inserted before the job control.
        auto* printer = new GPrinter(RWCString(d_.modelName.c_str()), printerState, printerConfiguration,
                                     pipeline::kPrinterChainId);
        GObjectPtr holdPrinterPeripheral(printer);
        printer->insert(language);
        printer->insert(jobControl);
        auto* chain =
            new GPeripheralComposite(RWCString(d_.modelName.c_str()), nullptr, rootConfiguration, kChainRootId);
        GObjectPtr holdChain(chain);
        for (const std::string& name : d_.filters) {
            // A filter listed in filterModes is made directly as a manual duplex filter with that
            // mode, whatever its name; the others are made by class name through the class
            // factory.
            const auto mode = d_.filterModes.find(name);
            RWCollectable* made = mode == d_.filterModes.end() ? RWClassFactory::create(name.c_str())
                                                               : new GManualDuplexFilter(mode->second, 0);
            // The factory makes any registered class, so the cast tells whether this one can stand
            // in the chain. An object that is no peripheral is deleted here, as nothing else holds
            // it.
            auto* filter = dynamic_cast<GPeripheral*>(made);
            if (!filter) {
                delete made;
                return fail(0, "filter \"" + name + "\": no page filter of that name in the driver");
            }
            chain->insert(filter);
        }
        // The printer goes in after the filters, which keep the order in which the description
        // lists them.
        chain->insert(printer);

        auto* root = new MPersistentComposite;
        // Set before the root is filled, so that from here on a failure leaves the tree to the
        // model's destructor.
        model.root = root;
        root->insert(chain);
        root->insert(formMap());
        root->insert(sourceMap(kOsTrayMapId, true));
        root->insert(sourceMap(kSourceMapId, false));
        // Checks all four inserts at once: the chain, the form map and the two source maps. A
        // count other than 4 means that one was not taken.
        if (root->entries() != 4) return fail(0, "out of memory");

        for (const PrinterDataValue& value : d_.printerData) {
            // Follows the value's path id by id from the printer's configuration; the path 359,
            // 366 ends at the node 366 inside 359. An empty path names the whole configuration.
            GObject* found = printerConfiguration;
            for (uint32_t id : value.path) found = found ? found->findById(id) : nullptr;
            if (!found) return fail(0, "printer-data \"" + value.name + "\": no such node in the printer");
            // A copy, because the model releases its values and its root separately, and takeRoot
            // can hand the root away while the values stay.
            GObject* copy = found->deepCopy();
            if (!copy) return fail(0, "out of memory");
            copy->setUnowned();
            model.values.emplace_back(toWide(value.name), copy);
        }
        return true;
    }

private:
    // --- Checks -------------------------------------------------------------------------------

    bool check() {
        // Forms are numbered from 1 in the order listed, so with three forms a paper naming form 4
        // is refused. Without a form list the number is not compared with anything.
        for (const Paper& p : d_.papers)
            if (!d_.forms.empty() && p.form > d_.forms.size())
                return fail(0, "paper \"" + p.name + "\" names form " + std::to_string(p.form) + ", which is not listed");
        if (d_.language.kind.empty() || d_.jobControl.kind.empty())
            return fail(0, "the model needs a language and a job-control generator");
        // Runs before any object is made, so a malformed template costs no half-built tree.
        return templatesExpand();
    }

    // Every command template of the model expands whole, once, as the
    // generator expands it: the papers' page-size commands (with a page's
    // size in dots and the resolution) and, for a PCL 5e generator, the
    // printer fonts' selections (with a 12-point height). A malformed one
    // would send the beginning of a command, or none, where the printer
    // needs the whole.
    bool templatesExpand() {
        // The first resolution stands for all of them, and 600 serves a description that lists
        // none: the check is of the template's form, for which one set of plausible numbers is
        // enough.
        const int32_t dpi = d_.resolutions.empty() ? 600 : d_.resolutions.front().first;
        for (const Paper& p : d_.papers) {
            // Sizes are in micrometres or in ten-thousandths of an inch. 210000 micrometres at 600
            // dpi give 210000 * 600 / 25400 = 4960 dots, rounded down; 85000 ten-thousandths give
            // 5100.
            const int32_t perInch = p.unit == framework::kUnitMicrometre ? 25400 : 10000;
            // The product is taken in 64 bits: a width of 4000000 at 600 dpi makes 2400000000,
            // more than an int32_t holds, before the division brings it down.
            const int32_t width = static_cast<int32_t>(int64_t{p.width} * dpi / perInch);
            const int32_t height = static_cast<int32_t>(int64_t{p.height} * dpi / perInch);
            // Registers A to D are the width, the height and the resolution twice.
            if (!expands(p.pclTemplate, p.pclTemplate, {width, height, dpi, dpi}, p.line,
                         "paper \"" + p.name + "\": its PCL command"))
                return false;
        }
        if (d_.language.kind != "pcl5e") return true;
        std::vector<const Node*> fonts;
        collectFonts(d_.language.nodes, false, fonts);
        for (const Node* f : fonts) {
            if (f->words.size() < 2) continue;  // refused when the list is built
            // The height register counts hundredths of a point.
            const int32_t twelvePoints = 1200;
            // The selection is expanded in the form pcl5ePrinterFontTemplate gives it, while the
            // message quotes the text as the model wrote it.
            if (!expands(f->words[1], pcl::pcl5ePrinterFontTemplate(f->words[1]),
                         {twelvePoints, dpi, 0, static_cast<int32_t>(f->words[1].size()), 50}, f->line,
                         "font \"" + f->words[0] + "\": its selection"))
                return false;
        }
        return true;
    }

    // The "font" entries of the font lists among `nodes`.
    static void collectFonts(const std::vector<Node>& nodes, bool inLists, std::vector<const Node*>& out) {
        for (const Node& n : nodes) {
            if (inLists && n.kind == "font") out.push_back(&n);
            collectFonts(n.children, inLists || n.kind == "font-lists", out);
        }
    }

    // Whether `text` expands whole with the registers A, B, ... given; else
    // the error names the line, what the template is (`written`, as the
    // model gives it) and where it fails.
    bool expands(const std::string& written, const std::string& text, std::initializer_list<int32_t> registers,
                 int line, const std::string& what) {
        GPclTemplateExpander expander;
        char letter = 'A';
        // The registers are lettered by position, so the caller's list order decides which value a
        // template's A, B or C stands for.
        for (const int32_t value : registers) expander.setRegister(letter++, value);
        expander.setTemplate(text.c_str());
        // Sized from the expander's own bound for this text, with one byte more, so the buffer has
        // at least one element whenever the bound is zero.
        std::vector<uint8_t> bytes(static_cast<std::size_t>(GPclTemplateExpander::outputBound(text.c_str())) + 1);
        expander.expandToBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (!expander.failed()) return true;
        // When the expander gives no position, the message quotes the template from its beginning.
        const std::size_t at = expander.failedAt() >= 0 ? static_cast<std::size_t>(expander.failedAt()) : 0;
        return fail(line, what + " \"" + written + "\" is not a well-formed command template: it breaks off at \"" +
                              text.substr(at) + "\"");
    }

    // As the driver decides it: 0 when any step of the path is missing.
    static int16_t storageMode(GConfiguration& printer) {
        GObject* profiles = printer.findById(kTemplateId);
        profiles = profiles ? profiles->findById(kProfilesId) : nullptr;
        auto* mode = dynamic_cast<GValueAttribute*>(profiles ? profiles->findById(kStorageModeId) : nullptr);
        return mode ? mode->value() : 0;
    }

    // --- Chain parts ------------------------------------------------------------------------------

    GPeripheral* generator(const Generator& g, uint32_t id, bool language) {
        auto* configuration = new GConfiguration(pipeline::kConfigurationId);
        // Keeps the configuration when its nodes fail to build or the kind turns out to be
        // unknown.
        GObjectPtr hold(configuration);
        if (!fill(g.nodes, *configuration, false)) return nullptr;
        const RWCString name(g.name.c_str());
        GPeripheral* made = nullptr;
        if (language && g.kind == "pcl5e") made = new GPcl5e(name, nullptr, configuration, id);
        if (language && g.kind == "pclxl") made = new GKorval(name, nullptr, configuration, id);
        if (language && g.kind == "postscript") made = new GPostScript(name, nullptr, configuration, id);
        if (!language && g.kind == "pjl") made = new GPJL(name, nullptr, configuration, id);
        if (!made) fail(0, "unknown " + std::string(language ? "language" : "job-control") + " '" + g.kind + "'");
        return made;
    }

    // Maps each paper's form number to the paper's id. Several papers may name the same form: a
    // mapping that insertUnique refuses is deleted, since the list did not take it, and this is no
    // error.
    GObject* formMap() {
        auto* map = new GResourceMappingList(kFormMapId);
        for (const Paper& p : d_.papers) {
            auto* mapping = new GResourceMapping(p.form, p.form, p.id);
            if (!map->insertUnique(mapping)) delete mapping;
        }
        return map;
    }

    // The operating-system tray map (every source) or the source map (the
    // sources that are no tray).
    GObject* sourceMap(uint32_t id, bool all) {
        // Called once for each of the two maps. A tray therefore appears in map 84 alone, and a
        // source that is no tray in both 84 and 194.
        auto* map = new GResourceMappingList(id);
        for (const Source& s : d_.sources) {
            if (!all && s.isTray) continue;
            auto* mapping = new GResourceMapping(s.osNumber, s.osNumber, s.id);
            if (!map->insertUnique(mapping)) delete mapping;
        }
        return map;
    }

    // --- Papers ---------------------------------------------------------------------------------

    GConfiguration* marginConfiguration() {
        // Wraps the margin group in a configuration of its own, the shape in which
        // computeImageableArea takes the margins.
        auto* configuration = new GConfiguration(pipeline::kConfigurationId);
        configuration->insert(marginGroup(kMarginGroupId));
        return configuration;
    }

    // Also serves the "margin-group" node, which gives the group another id but keeps the ids of
    // the sides: margins[2], the right side, becomes attribute 334 in both.
    GAttributeComposite* marginGroup(uint32_t id) {
        auto* group = new GAttributeComposite(id);
        for (uint32_t side = 0; side < 4; ++side)
            group->insert(new GValueAttribute(static_cast<int16_t>(d_.margins[side]), kMarginLeftId + side));
        return group;
    }

    // The margins come from margins_, so marginConfiguration must have run. Null when no imageable
    // area could be made; the "media" node checks for it.
    GMedia* media(int16_t paperId, const std::string& name, int32_t unit, uint32_t width, uint32_t height,
                  uint16_t resolutionX, uint16_t resolutionY, int32_t orientation, uint32_t id) {
        const GCustomMediaSize size(paperId, name.c_str(), unit, width, height);
        GMedia* made = computeImageableArea(size, margins_, resolutionX, resolutionY, orientation);
        if (made) made->setId(id);
        return made;
    }

    // One entry for each resolution, orientation and size. Two resolutions, ten papers and both
    // custom limits make 2 * 4 * 12 = 96 entries, each with id 0, as they differ by paper,
    // resolution and orientation.
    GMediaPool* mediaPool(uint32_t id) {
        auto* pool = new GMediaPool(id);
        for (const auto& [x, y] : d_.resolutions) {
            for (int32_t orientation : kOrientations) {
                for (const Paper& p : d_.papers) pool->insert(media(p.id, p.name, p.unit, p.width, p.height, x, y, orientation, 0));
                // The custom limits go in as two further sizes under reserved paper ids, each if
                // the description gives it.
                if (d_.hasCustomMinimum)
                    pool->insert(media(kSmallestCustomPaperId, "Smallest custom size", d_.customMinimum.unit,
                                       d_.customMinimum.width, d_.customMinimum.height, x, y, orientation, 0));
                if (d_.hasCustomMaximum)
                    pool->insert(media(kLargestCustomPaperId, "Largest custom size", d_.customMaximum.unit,
                                       d_.customMaximum.width, d_.customMaximum.height, x, y, orientation, 0));
            }
        }
        return pool;
    }

    // The id is compared in 64 bits, as the description gives it: 65537 finds nothing, where a
    // cast to 16 bits would turn it into paper 1. With repeated ids the first paper counts.
    const Paper* paper(int64_t id) const {
        for (const Paper& p : d_.papers)
            if (p.id == id) return &p;
        return nullptr;
    }

    // As with paper: compared without narrowing, first match, null when there is none.
    const Source* source(int64_t id) const {
        for (const Source& s : d_.sources)
            if (s.id == id) return &s;
        return nullptr;
    }

    // The form of an entry in the association lists: a 16-bit key wrapped in an attribute with id
    // 0, paired with its value.
    static GObject* association(int16_t key, GObject* value) {
        return new MPersistentAssociation(new GValueAttribute(key, 0u), value);
    }

    // --- Trees ---------------------------------------------------------------------------------

    // Builds every node into the parent; a settings composite takes only
    // settings attributes.
    bool fill(const std::vector<Node>& nodes, GObject& parent, bool settingsOnly) {
        for (const Node& n : nodes) {
            std::vector<GObject*> made;
            // The result is looked at after the holders are set up, because a node that fails
            // midway has already put its half-built object into the vector.
            const bool built = node(n, made);
            // Held until the parent takes them: what is refused goes.
            std::vector<GObjectPtr> held(made.begin(), made.end());
            if (!built) return false;
            for (GObject* o : made) {
                // Tested object by object, so the error can name the line of the node that does
                // not belong in a group or state.
                if (settingsOnly && !dynamic_cast<GEnableable*>(o))
                    return fail(n.line, "'" + n.kind + "' can't stand in a settings group");
                // The insert is checked by the growth of the parent: two nodes with the same id in
                // a parent that keeps ids unique leave the count as it was, and the description is
                // refused instead of losing one of them unnoticed.
                const uint32_t before = parent.entries();
                parent.insert(o);
                if (parent.entries() != before + 1) return fail(n.line, "'" + n.kind + "' was refused (a duplicate?)");
            }
        }
        return true;
    }

    // The object is handed to the caller before its children are built, so that it is held, and
    // released, when one of them fails.
    bool composite(const Node& n, GObject* made, bool settingsOnly, std::vector<GObject*>& out) {
        out.push_back(made);
        return fill(n.children, *made, settingsOnly);
    }

    // The id counts as the first number: "value 940 1" has two numbers and no word, and its value
    // is numbers[1]. Entries of a font list have no id and start with their data at numbers[0].
    bool args(const Node& n, std::size_t numbers, std::size_t words) {
        if (n.numbers.size() == numbers && n.words.size() == words) return true;
        return fail(n.line, "wrong arguments for '" + n.kind + "'");
    }

    // Both ends are included. Called ahead of the narrowing casts, so an oversized number is
    // reported with its line and not cut down to another value.
    bool inRange(const Node& n, int64_t value, int64_t low, int64_t high) {
        if (value >= low && value <= high) return true;
        return fail(n.line, "'" + n.kind + "': " + std::to_string(value) + " is out of range");
    }

    // Makes the objects of one node and appends them to `out`. Objects may be there even when it
    // returns false; the caller holds them either way.
    bool node(const Node& n, std::vector<GObject*>& out) {
        const std::string& k = n.kind;
        const uint32_t id = n.id;
        auto noBlock = [&]() { return n.children.empty() || fail(n.line, "'" + k + "' takes no block"); };
        // The third argument of composite decides what the block may hold: groups and states take
        // settings attributes, configurations and lists take any node.
        if (k == "group") return args(n, 1, 0) && composite(n, new GAttributeComposite(id), true, out);
        if (k == "state") return args(n, 1, 0) && composite(n, new GState(id), true, out);
        if (k == "config") return args(n, 1, 0) && composite(n, new GConfiguration(id), false, out);
        if (k == "list") return args(n, 1, 0) && composite(n, new MPersistentComposite(id), false, out);
        if (k == "font-lists") return args(n, 1, 0) && fontLists(n, out);
        // The kinds handled above read their own blocks. Of those below, "map" and "devices" have
        // one, and for the rest a block is an error.
        if (!noBlock() && k != "map" && k != "devices") return false;
        if (k == "value") {
            if (!args(n, 2, 0) || !inRange(n, n.numbers[1], INT16_MIN, INT16_MAX)) return false;
            out.push_back(new GValueAttribute(static_cast<int16_t>(n.numbers[1]), id));
            return true;
        }
        if (k == "value32") {
            // Unlike "value", this kind is unsigned: it reaches 4294967295 and refuses negative
            // numbers.
            if (!args(n, 2, 0) || !inRange(n, n.numbers[1], 0, UINT32_MAX)) return false;
            out.push_back(new GValue32Attribute(static_cast<uint32_t>(n.numbers[1]), id));
            return true;
        }
        if (k == "range") {
            if (!args(n, 5, 0)) return false;
            for (std::size_t i = 1; i < 5; ++i)
                if (!inRange(n, n.numbers[i], INT16_MIN, INT16_MAX)) return false;
            out.push_back(new GRangeAttribute(static_cast<int16_t>(n.numbers[1]), static_cast<int16_t>(n.numbers[2]),
                                              static_cast<int16_t>(n.numbers[3]), static_cast<int16_t>(n.numbers[4]),
                                              id));
            return true;
        }
        if (k == "string") {
            if (!args(n, 1, 1)) return false;
            out.push_back(new GStringAttribute(n.words[0].c_str(), id));
            return true;
        }
        if (k == "character-table") {
            if (!args(n, 1, 1)) return false;
            std::string table;
            if (!characterTable(n.words[0], table)) return fail(n.line, "the characters are not UTF-8 text of the BMP");
            // The length is passed along because the table is binary and begins with a zero word;
            // taken as a C string it would be empty.
            out.push_back(new GStringAttribute(RWCString(table.data(), table.size()), id));
            return true;
        }
        if (k == "capabilities") {
            if (n.numbers.size() < 2 || !n.words.empty() || !inRange(n, n.numbers[1], 1, kMaxCapabilityBits))
                return fail(n.line, "use: capabilities ID COUNT BIT...");
            auto* record = new GCapabilities(id, static_cast<uint32_t>(n.numbers[1]));
            // Handed over before the bits are set, so that the caller holds the record when a bit
            // is out of range. "capabilities 12 8 0 3" makes eight bits and sets bits 0 and 3; bit
            // 8 would be refused, as the last one is 7.
            out.push_back(record);
            for (std::size_t i = 2; i < n.numbers.size(); ++i) {
                if (!inRange(n, n.numbers[i], 0, n.numbers[1] - 1)) return false;
                record->setCapability(static_cast<uint32_t>(n.numbers[i]));
            }
            return true;
        }
        if (k == "map") return args(n, 1, 0) && map(n, out);
        if (k == "devices") return args(n, 1, 0) && devices(n, out);
        if (k == "media-pool") {
            if (!args(n, 1, 0)) return false;
            out.push_back(mediaPool(id));
            return true;
        }
        if (k == "media") {
            if (!args(n, 2, 0)) return false;
            const Paper* p = paper(n.numbers[1]);
            if (!p) return fail(n.line, "'media': no paper " + std::to_string(n.numbers[1]));
            // A single medium is made for the first resolution and orientation 0, whereas the
            // media pool covers all of them.
            const auto& [x, y] = d_.resolutions.front();
            GMedia* made = media(p->id, p->name, p->unit, p->width, p->height, x, y, 0, id);
            if (!made) return fail(n.line, "out of memory");
            out.push_back(made);
            return true;
        }
        if (k == "paper-map") {
            if (!args(n, 1, 1) || (n.words[0] != "pcl" && n.words[0] != "pjl"))
                return fail(n.line, "use: paper-map ID pcl|pjl");
            // Both variants are keyed by paper id and carry the paper's PCL code; they differ in
            // the text, which is the page-size command or the PJL name.
            const bool pcl = n.words[0] == "pcl";
            auto* list = new MAssociationList(id);
            out.push_back(list);
            for (const Paper& p : d_.papers)
                list->insert(association(
                    p.id, new GSelectionString(pcl ? p.pclTemplate.c_str() : p.pjlName.c_str(), p.pclCode)));
            return true;
        }
        if (k == "tray-map") {
            if (!args(n, 1, 0)) return false;
            auto* list = new MAssociationList(id);
            out.push_back(list);
            // From the source's id to the code that selects it in PCL.
            for (const Source& s : d_.sources) list->insert(association(s.id, new GValueAttribute(s.pclCode, 0u)));
            return true;
        }
        if (k == "resolutions") {
            if (!args(n, 1, 0)) return false;
            auto* list = new GAttributeComposite(id);
            out.push_back(list);
            for (const auto& [x, y] : d_.resolutions) {
                // One group without an id of its own for each resolution, holding X, Y and the
                // fixed mode under ids 323 to 325.
                auto* entry = new GAttributeComposite;
                entry->insert(new GValueAttribute(static_cast<int16_t>(x), kResolutionXId));
                entry->insert(new GValueAttribute(static_cast<int16_t>(y), kResolutionYId));
                entry->insert(new GValueAttribute(kDefaultResolutionMode, kResolutionModeId));
                list->insert(entry);
            }
            return true;
        }
        if (k == "margin-group") {
            if (!args(n, 1, 0)) return false;
            out.push_back(marginGroup(id));
            return true;
        }
        if (k == "margin-values") {
            if (!args(n, 2, 0) || !inRange(n, n.numbers[1], 0, UINT32_MAX)) return false;
            // The one kind that gives two objects side by side: "margin-values 10 11" puts the
            // left margin under id 10 and the top margin under 11, directly in the parent.
            out.push_back(new GValueAttribute(static_cast<int16_t>(d_.margins[0]), id));
            out.push_back(new GValueAttribute(static_cast<int16_t>(d_.margins[1]), static_cast<uint32_t>(n.numbers[1])));
            return true;
        }
        if (k == "duplex-list") {
            if (!args(n, 1, 0)) return false;
            auto* list = new GAttributeComposite(id);
            out.push_back(list);
            for (int16_t paperId : d_.duplexPapers) {
                // Every id must be a listed paper, so a paper taken out of the description cannot
                // linger in the duplex list.
                if (!paper(paperId)) return fail(n.line, "duplex paper " + std::to_string(paperId) + " is no paper");
                list->insert(new GValueAttribute(paperId, 0u));
            }
            return true;
        }
        if (k == "form-to-tray") {
            if (!args(n, 1, 0)) return false;
            out.push_back(new GFormToTrayDatabase(id));
            return true;
        }
        if (k == "dither-matrix") {
            if (!args(n, 5, 0)) return false;
            const int64_t size = n.numbers[1];
            // Settled first, since the side is then used to fill the fixed array of cells and is
            // cast to 8 bits.
            if (size != 2 && size != 4 && size != 8 && size != 16)
                return fail(n.line, "'dither-matrix': the side is 2, 4, 8 or 16");
            if (!inRange(n, n.numbers[2], 1, UINT16_MAX) || !inRange(n, n.numbers[3], 1, UINT16_MAX) ||
                !inRange(n, n.numbers[4], 0, 32))
                return false;
            uint8_t cells[graphics::kMaxOrderedDitherSide * graphics::kMaxOrderedDitherSide] = {};
            graphics::orderedDitherThresholds(static_cast<uint32_t>(size), cells);
            out.push_back(new GDitherMatrix(static_cast<uint8_t>(size), static_cast<uint8_t>(size), cells,
                                            static_cast<uint16_t>(n.numbers[2]), static_cast<uint16_t>(n.numbers[3]),
                                            static_cast<uint8_t>(n.numbers[4]), 0, 0, id));
            return true;
        }
        // An unknown word stops the build, so a misspelt kind does not silently vanish from the
        // printer.
        return fail(n.line, "unknown node '" + k + "'");
    }

    // font-lists ID { fonts LIST-ID { font ... | code ... | symbol-set ... } ... }
    bool fontLists(const Node& n, std::vector<GObject*>& out) {
        auto* lists = new GDeviceFontListComposite;
        lists->setId(n.id);
        out.push_back(lists);
        for (const Node& l : n.children) {
            if (l.kind != "fonts" || !args(l, 1, 0)) return fail(l.line, "use: fonts LIST-ID { ... }");
            auto* list = new GDeviceFontList(l.id);
            // Added before its entries are read, so when one is refused the list hangs in the
            // composite that the caller already holds.
            lists->addList(list);
            for (const Node& e : l.children) {
                if (!fontListEntry(e, *list)) return false;
            }
        }
        return true;
    }

    // font "FACE" "SELECTION" WEIGHT ITALIC FORMAT HEIGHT CODE PRIMARY SET...
    // code CODE "TEXT"
    // symbol-set CODE "TEXT"
    bool fontListEntry(const Node& e, GDeviceFontList& list) {
        if (!e.children.empty()) return fail(e.line, "'" + e.kind + "' takes no block");
        if (e.kind == "code" || e.kind == "symbol-set") {
            if (!args(e, 1, 1)) return false;
            const bool code = e.kind == "code";
            if (code && !inRange(e, e.numbers[0], 0, UINT16_MAX)) return false;
            const bool mapped = code ? list.mapFontCodeTo(static_cast<uint16_t>(e.numbers[0]), e.words[0].c_str())
                                     : list.mapSymbolSetTo(static_cast<uint32_t>(e.numbers[0]), e.words[0].c_str());
            return mapped || fail(e.line, "out of memory");
        }
        if (e.kind != "font") return fail(e.line, "unknown font-list entry '" + e.kind + "'");
        constexpr std::size_t kFixedNumbers = 6;
        // The six fixed numbers are followed by the symbol sets, and at least one set is required.
        // In "400 0 0 1200 4099 277 277 341" the primary set is 277 and the sets are 277 and 341.
        if (e.words.size() != 2 || e.numbers.size() <= kFixedNumbers)
            return fail(e.line, "use: font \"FACE\" \"SELECTION\" WEIGHT ITALIC FORMAT HEIGHT CODE PRIMARY SET...");
        const std::vector<int64_t>& v = e.numbers;
        if (!inRange(e, v[0], 0, 1000) || !inRange(e, v[1], 0, 1) || !inRange(e, v[2], 0, 5) ||
            !inRange(e, v[3], 0, INT16_MAX) || !inRange(e, v[4], 0, UINT16_MAX))
            return false;
        std::vector<uint32_t> sets;
        for (std::size_t i = kFixedNumbers; i < v.size(); ++i) sets.push_back(static_cast<uint32_t>(v[i]));
        const int32_t format = static_cast<int32_t>(v[2]);
        // A font of one size carries the marker, as the printer's list
        // files mark theirs.
        const GDeviceFontDescription font(e.words[0].c_str(), e.words[1].c_str(), static_cast<int32_t>(v[5]),
                                          sets.data(), static_cast<uint32_t>(sets.size()), static_cast<int16_t>(v[0]),
                                          static_cast<int32_t>(v[1]), 0, format == fonts::kFixedSize ? 1 : 0, format,
                                          static_cast<int16_t>(v[3]), static_cast<uint16_t>(v[4]), fonts::kLocationRom);
        return list.append(font) || fail(e.line, "out of memory");
    }

    // map ID { KEY value N | KEY string "TEXT" | KEY select CODE "TEXT" }
    bool map(const Node& n, std::vector<GObject*>& out) {
        auto* list = new MAssociationList(n.id);
        out.push_back(list);
        for (const Node& entry : n.children) {
            char* end = nullptr;
            // Base 0 accepts decimal, hex and octal: 0x10 is 16, and 010 is 8.
            const long key = std::strtol(entry.kind.c_str(), &end, 0);
            // The end pointer catches a key with trailing letters such as "12a"; the test for an
            // empty kind is needed as well, since strtol on an empty text also stops at the
            // terminator.
            if (entry.kind.empty() || *end != '\0' || key < INT16_MIN || key > INT16_MAX || !entry.children.empty() ||
                entry.words.empty())
                return fail(entry.line, "use: KEY value N | KEY string \"TEXT\" | KEY select CODE \"TEXT\"");
            GObject* value = nullptr;
            const std::string& how = entry.words[0];
            if (how == "value" && entry.numbers.size() == 1 && entry.words.size() == 1 &&
                inRange(entry, entry.numbers[0], INT16_MIN, INT16_MAX)) {
                value = new GValueAttribute(static_cast<int16_t>(entry.numbers[0]), 0u);
            } else if (how == "string" && entry.numbers.empty() && entry.words.size() == 2) {
                value = new GStringAttribute(entry.words[1].c_str(), 0u);
            } else if (how == "select" && entry.numbers.size() == 1 && entry.words.size() == 2 &&
                       inRange(entry, entry.numbers[0], INT16_MIN, INT16_MAX)) {
                value = new GSelectionString(entry.words[1].c_str(), static_cast<int16_t>(entry.numbers[0]));
            } else {
                return fail(entry.line, "use: KEY value N | KEY string \"TEXT\" | KEY select CODE \"TEXT\"");
            }
            const uint32_t before = list->entries();
            list->insert(association(static_cast<int16_t>(key), value));
            // The list does not grow when it already has the key, which is how a repeated key
            // shows.
            if (list->entries() != before + 1) return fail(entry.line, "key " + entry.kind + " is given twice");
        }
        return true;
    }

    // devices ID { input|output "NAME" fixed|optional [installed] { mode ID { ... } } }
    bool devices(const Node& n, std::vector<GObject*>& out) {
        auto* pool = new GAttributeComposite(n.id);
        out.push_back(pool);
        for (const Node& d : n.children) {
            const bool input = d.kind == "input";
            if ((!input && d.kind != "output") || d.words.size() < 2 || d.words.size() > 3 || !d.numbers.empty() ||
                (d.words[1] != "fixed" && d.words[1] != "optional") ||
                (d.words.size() == 3 && d.words[2] != "installed"))
                return fail(d.line, "use: input|output \"NAME\" fixed|optional [installed] { mode ... }");
            const int32_t optional = d.words[1] == "optional" ? 1 : 0;
            auto* device = new GPaperHandlingDevice(d.words[0].c_str(), input ? framework::kInputDevice
                                                                             : framework::kOutputDevice,
                                                    optional, d.words.size() == 3 ? 1 : 0, 0, 0, 0);
            // Goes into the pool before its modes are read, so a mistake in a mode leaves the
            // device with the pool that the caller holds.
            pool->insert(device);
            for (const Node& m : d.children) {
                if (m.kind != "mode" || m.numbers.size() != 1 || !m.words.empty() ||
                    !inRange(m, m.numbers[0], 1, UINT16_MAX))
                    return fail(m.line, "use: mode ID { ... }");
                auto* mode = new GAttributeComposite;
                if (!device->addMode(static_cast<uint16_t>(m.numbers[0]), mode))
                    return fail(m.line, "out of memory");
                for (const Node& item : m.children) {
                    // Trays belong to input devices and bins to output devices; the other pairing
                    // ends in the usage message that fits the device's direction.
                    if (input && item.kind == "trays" && item.words.empty() && !item.numbers.empty()) {
                        for (int64_t sourceId : item.numbers) {
                            const Source* s = source(sourceId);
                            // A source exists for other feeds as well, such as one that is no
                            // tray, and those cannot be put into an input device. The tray takes
                            // its name and capacity from the source; its sheet count starts as
                            // unknown.
                            if (!s || !s->isTray) return fail(item.line, "source " + std::to_string(sourceId) + " is no tray");
                            mode->insert(new GTray(s->name.c_str(), s->id, 0, 0, s->capacity,
                                                   framework::kUnknownSheetCount, nullptr, 0));
                        }
                    } else if (!input && item.kind == "bin" && item.numbers.size() == 1 && item.words.size() == 1 &&
                               inRange(item, item.numbers[0], 0, INT16_MAX)) {
                        mode->insert(new GBin(item.words[0].c_str(), static_cast<int16_t>(item.numbers[0]), 0));
                    } else {
                        return fail(item.line, input ? "use: trays SOURCE..." : "use: bin NUMBER \"NAME\"");
                    }
                }
            }
        }
        return true;
    }

    bool fail(int line, const std::string& reason) {
        error_ = line > 0 ? "line " + std::to_string(line) + ": " + reason : reason;
        return false;
    }

    const Description& d_;
    std::string& error_;
    // Owned by the builder; null until the checks in build have passed.
    GConfiguration* margins_ = nullptr;
};

// The file is closed before the result is tested, so that a write which fails when the buffer is
// emptied, as on a full disk, is reported too.
bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// The bytes of one top-level save of the object on a binary stream, the
// format in which the driver reads its data file and printer-data values.
bool storedBytes(const GObject* object, std::vector<uint8_t>& bytes) {
    RWMemorySink sink;
    RWbostream stream(sink);
    recursiveSaveOn(stream, object);
    // Flushed before the sink is read, so that bytes still in the stream are counted. The output
    // is replaced after success alone.
    stream.flush();
    if (!stream.good()) return false;
    bytes = sink.bytes();
    return true;
}

// A printer-data value's bytes in the model's storage mode: the settings
// codec's 32-bit form in mode 1 (never for the bin pool), else an object
// record. False when the object cannot be written so.
bool valueBytes(const BuiltModel& model, const std::u16string& name, const GObject* object,
                std::vector<uint8_t>& bytes) {
    if (model.storageMode != kCodecStorageMode || name == kBinPoolValue) return storedBytes(object, bytes);
    // A top record never exceeds its 16-bit length.
    std::vector<uint8_t> buffer(platform::kCodecSignatureLength + 0x10000 + 16);
    // The codec writes into this fixed buffer, which has room for the signature, a 64 KiB record
    // and a little more.
    GMemoryOutputStreamHolder holder(buffer.data(), buffer.size(), platform::kStreamBinary);
    RWvostream* stream = holder.outputStream();
    GSettingsCodec codec;
    if (!stream || !codec.write(object, *stream, holder, GSettingsCodec::kFullMode)) return false;
    stream->flush();
    if (!stream->good()) return false;
    // Cuts the buffer to what was written. The position is read after the flush, when everything
    // has reached the holder.
    buffer.resize(static_cast<std::size_t>(holder.position()));
    bytes = std::move(buffer);
    return true;
}

}  // namespace

// Releases what the model still owns: the root, unless takeRoot has given it away, and the copies
// made for the printer-data values.
BuiltModel::~BuiltModel() {
    framework::releaseObject(root);
    for (auto& [name, object] : values) framework::releaseObject(object);
}

// Looked up at each call, so it gives null once the root has been taken or the chain removed from
// it.
GObject* BuiltModel::chain() const { return root ? root->findById(kChainRootId) : nullptr; }

// Passes ownership to the caller; the root is cleared so that the destructor does not release it a
// second time.
GObject* BuiltModel::takeRoot() {
    GObject* r = root;
    root = nullptr;
    return r;
}

// The model should be a fresh one: build sets its root without releasing an earlier one and
// appends to its values.
bool buildModel(const Description& description, BuiltModel& model, std::string& error) {
    Builder builder(description, error);
    return builder.build(model);
}

// The printer's named watermarks (each a group 380 of the watermark list,
// named by its string 384), wherever the description holds them, in order:
// for each its name, then the settings of its description as
// "ID=NUMBER" or "ID=\"TEXT\"", each after a tab (a text with a control
// character cannot stand in the line and is left out).
static void namedWatermarks(const std::vector<Node>& nodes, std::vector<std::string>& lines) {
    // A tab or line break inside a text would split the tab-separated line that spoolerText
    // writes. Bytes from 0x80 up pass, so UTF-8 text is kept.
    auto plain = [](const std::string& text) {
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
        return true;
    };
    for (const Node& n : nodes) {
        // A group 380 holding string 384 "Draft", value 381 5 and string 385 "Arial" gives the
        // name Draft followed by 381=5 and 385="Arial", each after a tab.
        if (n.kind == "group" && n.id == kNamedWatermarkGroup) {
            std::string name, settings;
            for (const Node& c : n.children) {
                if (c.kind == "string" && c.id == kWatermarkNameString && !c.words.empty()) {
                    name = c.words[0];
                } else if (c.kind == "string" && !c.words.empty() && plain(c.words[0])) {
                    settings += "\t" + std::to_string(c.id) + "=\"" + c.words[0] + "\"";
                } else if (c.kind == "value" && c.numbers.size() == 2) {
                    settings += "\t" + std::to_string(c.id) + "=" + std::to_string(c.numbers[1]);
                }
            }
            // Without a usable name the whole watermark is left out, as a job could not choose it;
            // an unusable setting costs just that setting.
            if (!name.empty() && plain(name)) lines.push_back(name + settings);
        }
        // Runs for every node, also inside a group already listed, so a parent's line comes before
        // those of its descendants.
        namedWatermarks(n.children, lines);
    }
}

// One record per line, fields separated by tabs, beginning with the kind of record. The form lines
// follow the order of the description, which is the order that the papers' form numbers count.
std::string spoolerText(const Description& d) {
    std::string text;
    text += "driver\t" + d.driverName + "\n";
    text += "port\t" + d.port + "\n";
    text += "model\t" + d.modelName + "\n";
    for (const Form& f : d.forms) {
        // The size is written twice, first as the form's size and then as the far corner of a
        // rectangle that starts at 0, 0. A form of 210000 by 297000 ends in 210000, 297000, 0, 0,
        // 210000, 297000 and its name.
        text += "form\t" + std::to_string(kBuiltInForm) + "\t" + std::to_string(f.width) + "\t" +
                std::to_string(f.height) + "\t0\t0\t" + std::to_string(f.width) + "\t" + std::to_string(f.height) +
                "\t" + f.name + "\n";
    }
    // The watermarks a job may choose, for the spooler to check a job
    // against (the driver itself does not say) and to fill the job's
    // watermark settings from, as a print dialog does.
    std::vector<std::string> watermarks;
    // The order of the trees is the order of the watermark lines. The nodes of the language and
    // job-control generators are not searched.
    for (const std::vector<Node>* tree : {&d.chain, &d.printer, &d.printerState}) namedWatermarks(*tree, watermarks);
    for (const std::string& line : watermarks) text += "watermark\t" + line + "\n";
    return text;
}

// Sets up a device from the model's own objects and lets the driver work out its defaults. This
// uses the model up: afterwards its root has neither the chain nor the maps, so the data file must
// have been serialised before. The values are separate copies and remain.
bool writeDefaultDevMode(const Description& description, BuiltModel& model, HANDLE printer, const std::string& name) {
    if (!model.root) return false;
    std::u16string deviceName(name.begin(), name.end());
    std::u16string driverName(description.driverName.begin(), description.driverName.end());
    std::u16string port(description.port.begin(), description.port.end());
    GDeviceNT device(printer, RWWString(deviceName), RWWString(driverName), RWWString(port),
                     QVEng_PrinterDevice(printer));
    device.setRootPeripheral(model.root->removeById(kChainRootId));
    // 191, 84 and 194 are the form map, the operating system's tray map and the source map that
    // build put into the root.
    device.setFormMap(model.root->removeById(191));
    device.setOsTrayMap(model.root->removeById(84));
    device.setSourceMap(model.root->removeById(194));
    // No DEVMODE given and none stored: the printer's defaults.
    QVEng_SetPrinterDevMode(printer, nullptr, 0);
    // The null DEVMODE asks for defaults; the second test makes sure that there is one before it
    // is read.
    GDeviceSettingsNT& settings = device.deviceSettings();
    if (!settings.setDevMode(static_cast<const DEVMODEW*>(nullptr)) || !settings.devMode()) return false;
    const GDevModeNT& devMode = *settings.devMode();
    std::vector<uint8_t> bytes(devMode.size());
    if (!devMode.copyTo(bytes.data(), bytes.size())) return false;
    return QVEng_SetPrinterDevMode(printer, bytes.data(), bytes.size()) != 0;
}

// Builds and serialises everything before the store is touched, so a faulty description leaves an
// existing printer of that name as it was. A failure after that point returns false but leaves the
// folder as far as it was written.
bool writeModel(const Description& description, const std::string& store, const std::string& name,
                std::string& error) {
    BuiltModel model;
    if (!buildModel(description, model, error)) return false;
    std::vector<uint8_t> dataFile;
    if (!storedBytes(model.root, dataFile)) {
        error = "the printer's data file could not be written";
        return false;
    }

    // The store directory is a setting of the whole engine, so it is put back on every return. The
    // name is copied first, and declared before the guard, which refers to it and is destroyed
    // earlier.
    const std::string previous = QVEng_StoreDirectory();
    struct Restore {
        const std::string& dir;
        ~Restore() { QVEng_SetStoreDirectory(dir.c_str()); }
    } restore{previous};
    if (!QVEng_SetStoreDirectory(store.c_str())) {
        error = "bad store directory '" + store + "'";
        return false;
    }
    // The name is checked before the folder is created and before it is joined to the store's
    // path.
    if (!QVEng_IsValidPrinterName(name.c_str()) || !QVEng_CreatePrinter(name.c_str())) {
        error = "cannot make the printer folder '" + name + "' in " + store;
        return false;
    }
    const std::filesystem::path folder = std::filesystem::path(store) / name;
    std::error_code ignored;
    // A printer written again under the same name must not keep values, a DEVMODE or spooler
    // settings of its former model. Files that do not exist are no error.
    for (const char* file : {kValuesFile, kDataFile, kSpoolerFile, kDevModeFile})
        std::filesystem::remove(folder / file, ignored);

    // The data file ends in the seal of the printer's stored files, as the
    // files the engine writes do: a byte changed on the disk is found.
    if (!writeFile((folder / kDataFile).string(),
                   std::string(reinterpret_cast<const char*>(dataFile.data()), dataFile.size())) ||
        !QVEng_SealStoredFile((folder / kDataFile).c_str(), 0)) {
        error = "cannot write " + (folder / kDataFile).string();
        return false;
    }
    // Opened once the sealed data file is in place.
    HANDLE printer = QVEng_OpenPrinter(name.c_str());
    if (!printer) {
        error = "cannot open the printer '" + name + "'";
        return false;
    }
    bool ok = true;
    for (const auto& [valueName, object] : model.values) {
        std::vector<uint8_t> bytes;
        if (!valueBytes(model, valueName, object, bytes) ||
            !winnt::setPrinterDataBlob(printer, RWWString(valueName), bytes.data(), static_cast<uint32_t>(bytes.size()))) {
            error = "cannot store a printer-data value";
            ok = false;
            // Leaves the loop instead of the function, so that the handle is closed below on
            // failure as well.
            break;
        }
    }
    // The printer's DEVMODE: the driver's own defaults for the model, as the
    // spooler keeps one for every printer.
    if (ok && !writeDefaultDevMode(description, model, printer, name)) {
        error = "cannot write the model's DEVMODE";
        ok = false;
    }
    // Closed on both paths, before the result is looked at.
    QVEng_ClosePrinter(printer);
    if (!ok) return false;
    // The spooler file is written last, after the data file, the values and the DEVMODE have all
    // succeeded.
    if (!writeFile((folder / kSpoolerFile).string(), spoolerText(description))) {
        error = "cannot write " + (folder / kSpoolerFile).string();
        return false;
    }
    return true;
}

}  // namespace qvmodel
