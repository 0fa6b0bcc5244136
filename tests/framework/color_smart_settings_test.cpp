// The colour-smart look-ups: the six named settings of the document's
// colour-smart attribute and the printer codes its values map to.
#include "framework/color_smart_settings.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/association_list.h"
#include "framework/association_lookup.h"
#include "framework/color_smart_attribute.h"
#include "framework/configuration.h"
#include "framework/framework_ids.h"
#include "framework/persistent_association.h"
#include "framework/value_attribute.h"

namespace {

// Builds one entry of a code list: the settings value is the key and the printer code the value.
// GValueAttribute takes its value first and its id second; both ids are 0 here.
GObject* association(int16_t key, int16_t value) {
    return new MPersistentAssociation(new GValueAttribute(key, 0u), new GValueAttribute(value, 0u));
}

TEST(ColorSmartSettings, NamedFormsPickTheirObjectTypeAndRow) {
    GConfiguration settings(198);
    // Text 11/12, graphics 21/22, photographs 31/32 (colour map / halftone).
    settings.insert(new GColorSmartAttribute(objectid::kColorSmartSettings, 11, 12, 21, 22, 31, 32));
    struct Case {
        const char* name;
        // All six look-ups share this signature, so one loop can run them with the same three
        // inputs.
        uint16_t (*lookUp)(GObject*);
        uint16_t expected;
    };
    // The six numbers all differ, so a look-up that picks the wrong object type or row shows up:
    // graphics halftone expects 22, and the colour map row would give 21.
    const Case cases[] = {
        {"text colour map", textColorMapSetting, 11},    {"graphics colour map", graphicsColorMapSetting, 21},
        {"photo colour map", photoColorMapSetting, 31},  {"text halftone", textHalftoneSetting, 12},
        {"graphics halftone", graphicsHalftoneSetting, 22}, {"photo halftone", photoHalftoneSetting, 32},
    };
    GConfiguration empty(198);
    // Same class but another id, so a look-up that matched by class alone would return one of 1 to
    // 6.
    empty.insert(new GColorSmartAttribute(objectid::kColorSmartAlternate, 1, 2, 3, 4, 5, 6));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.lookUp(&settings), c.expected);
        // Only the attribute of its own id counts.
        EXPECT_EQ(c.lookUp(&empty), framework::kNoColorSmartSetting);
        EXPECT_EQ(c.lookUp(nullptr), framework::kNoColorSmartSetting);
    }
    // Outside the object types and rows there is no setting.
    EXPECT_EQ(colorSmartSetting(3, 0, &settings), framework::kNoColorSmartSetting);
    // The object type comes first and the row second. With three types and two rows, 3 and 2 are
    // the first values past the end.
    EXPECT_EQ(colorSmartSetting(0, 2, &settings), framework::kNoColorSmartSetting);
    EXPECT_EQ(colorSmartSetting(-1, 0, &settings), framework::kNoColorSmartSetting);
}

TEST(ColorSmartSettings, ValuesMapToPrinterCodesOrZero) {
    auto* configuration = new GConfiguration(198);
    GCountedPtr held(configuration);
    // Each kind of code has its own list, told apart by its id. In this one, 40 leads to 3 and 50
    // to 15.
    auto* halftones = new MAssociationList(objectid::kHalftoneCodeList);
    halftones->insert(association(40, 3));
    halftones->insert(association(50, 15));
    configuration->insert(halftones);
    auto* maps = new MAssociationList(objectid::kColorMapCodeList);
    maps->insert(association(15, 1));
    configuration->insert(maps);
    EXPECT_EQ(lookupHalftoneCode(held, 40), 3);
    EXPECT_EQ(lookupHalftoneCode(held, 50), 15);
    // 0 also stands for "not found", so a caller cannot tell a stored code of 0 from a missing
    // entry.
    EXPECT_EQ(lookupHalftoneCode(held, 41), 0) << "a value without an entry";
    EXPECT_EQ(lookupColorMapCode(held, 15), 1);
    EXPECT_EQ(lookupColorMapCode(held, 40), 0) << "each kind has its own list";
    EXPECT_EQ(lookupHalftoneCode(GCountedPtr(), 40), 0) << "no configuration";
}

}  // namespace
