/*
 * Builds page-language generators for the order tests, each with a new configuration attached
 * before it is handed out. PCL 5e and PCL XL get a paper list filled from one shared table, each
 * taking its own size string from a row. PCL 5e also gets a capability record, while PostScript
 * gets a configuration with nothing inserted.
 */
#include "order_generators.h"

#include "driver/driver_ids.h"
#include "framework/association_list.h"
#include "framework/capabilities.h"
#include "framework/configuration.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/selection_string.h"
#include "framework/value_attribute.h"
#include "pcl/pcl5e.h"
#include "pclxl/korval.h"
#include "pipeline/pipeline_ids.h"
#include "postscript/post_script.h"

namespace ordertest {

const char* nameOf(Language l) {
    switch (l) {
        case Language::Pcl5e: return "pcl5e";
        case Language::PclXl: return "pclxl";
        default: return "postscript";
    }
}

// Width and height are dots at 600 to the inch: Letter, 8.5 by 11 inches, is 5100 by 6600. The
// header's extern declaration gives this const table external linkage; without it the table would
// be local to this file.
const Paper kPapers[3] = {
    {"Letter", 2, 5100, 6600, "#1B&l2A", "LETTER"},
    {"A4", 9, 4960, 7016, "#1B&l26A", "A4"},
    {"Legal", 5, 5100, 8400, "#1B&l3A", "LEGAL"},
};

namespace {
GObject* association(int16_t key, GObject* value) {
    return new MPersistentAssociation(new GValueAttribute(key, 0u), value);
}
}  // namespace

GPdlPeripheral* makeGenerator(Language language) {
    switch (language) {
        case Language::Pcl5e: {
            auto* g = new GPcl5e;
            auto* config = new GConfiguration(pipeline::kConfigurationId);
            auto* paper = new MAssociationList(driver::setting::kPaperList);
            // The paper's id, not its place in the table, is the key: A4 is entered under 9.
            for (const Paper& p : kPapers) paper->insert(association(p.id, new GSelectionString(p.pclSize, p.id)));
            config->insert(paper);
            auto* group = new MPersistentComposite(driver::kCapabilityRecords);
            auto* record = new GCapabilities(driver::kCapPrinterFeatures, 16);
            record->setCapability(driver::kCapBitPixelPlacement);
            group->insert(record);
            config->insert(group);
            g->setConfiguration(config);
            // Comes last, once the configuration holding the capability record is attached.
            g->readCapabilities();
            return g;
        }
        case Language::PclXl: {
            auto* g = new GKorval;
            auto* config = new GConfiguration(pipeline::kConfigurationId);
            auto* paper = new MAssociationList(driver::setting::kPaperList);
            for (const Paper& p : kPapers) paper->insert(association(p.id, new GSelectionString(p.xlSize, 0)));
            config->insert(paper);
            g->setConfiguration(config);
            return g;
        }
        default: {
            auto* g = new GPostScript;
            g->setConfiguration(new GConfiguration(pipeline::kConfigurationId));
            return g;
        }
    }
}

}  // namespace ordertest
