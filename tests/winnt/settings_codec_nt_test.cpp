// The settings codec over printers made from the models: the default
// model's settings tree in both modes (as the printer gives it and as a
// user changed it), the template's addition from the printer configuration,
// a copied settings tree that keeps its selections, and a model that keeps
// its printer-data values in the codec's form, written by the model tool
// and read and stored again by the services factory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/bstream.h"
#include "driver/printer_data.h"
#include "engine/testing.h"
#include "framework/attribute_composite.h"
#include "framework/configuration.h"
#include "framework/enum_attribute.h"
#include "framework/media.h"
#include "framework/media_pool.h"
#include "framework/object_iterator.h"
#include "framework/option_composite.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/state.h"
#include "platform/os_factory.h"
#include "platform/settings_codec.h"
#include "support/printer_fixture.h"
#include "winnt/device_settings_nt.h"
#include "winnt/os_factory_nt.h"
#include "winnt/printer_data_values.h"
#include "winnt_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Printer data of a device whose defaults come from its settings half.
class ModelData : public winnttest::PrinterOf {
public:
    ModelData(HANDLE handle, HDEV device) : PrinterOf(handle, device) {}
    GAttributeComposite* buildDefaultSettings() override { return settings_.buildDefaultSettings(); }

private:
    GDeviceSettingsNT settings_{*this};
};

GObjectPtr adopt(GObject* object) { return GObjectPtr(object); }

Bytes encode(GSettingsCodec& codec, const GObject* object, int mode, int32_t& result) {
    Bytes buffer(1 << 17);
    GMemoryOutputStreamHolder holder(buffer.data(), buffer.size(), platform::kStreamBinary);
    result = codec.write(object, *holder.outputStream(), holder, mode);
    buffer.resize(static_cast<std::size_t>(holder.position()));
    return buffer;
}

GObject* decode(GSettingsCodec& codec, const Bytes& bytes, GPrinterData* printer, int mode) {
    GMemoryInputStreamHolder holder(bytes.data(), bytes.size(), platform::kStreamBinary);
    return codec.read(*holder.inputStream(), holder, printer, mode);
}

int16_t valueIn(GObject* tree, uint32_t id) {
    auto* v = dynamic_cast<GValueAttribute*>(tree ? tree->findById(id) : nullptr);
    return v ? v->value() : int16_t{-999};
}

// The same settings, children in any order (a read appends the settings it
// takes from the template after those of the stream).
bool sameSettings(GObject* a, GObject* b) {
    if (!a || !b || a->isA() != b->isA() || a->id() != b->id()) return false;
    auto* ca = dynamic_cast<GAttributeComposite*>(a);
    auto* cb = dynamic_cast<GAttributeComposite*>(b);
    if (!ca || !cb) return a->equals(*b);
    if (ca->entries() != cb->entries()) return false;
    // Children may share an id (the entries of a list): each must have a
    // same child of that id in the other.
    for (uint32_t i = 0; i < ca->entries(); ++i) {
        GObject* x = ca->at(i);
        bool matched = false;
        for (uint32_t j = 0; j < cb->entries() && !matched; ++j)
            matched = cb->at(j)->id() == x->id() && cb->at(j)->isA() == x->isA() && sameSettings(x, cb->at(j));
        if (!matched) return false;
    }
    return true;
}

bool isCodecStream(const Bytes& bytes) {
    if (bytes.size() < 20) return false;
    for (int i = 0; i < 20; ++i)
        if (bytes[i] != 0x73) return false;
    return true;
}

class ModelSettings : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer.ok()) << printer.error();
        std::string error;
        ASSERT_TRUE(qvtest::buildModel(model, error)) << error;
        data.setRootPeripheral(model.root->removeById(353));
        data.setFormMap(model.root->removeById(191));
        data.setOsTrayMap(model.root->removeById(84));
        data.setSourceMap(model.root->removeById(194));
    }

    GOSFactoryNT factory;
    qvtest::ModelPrinter printer{"Codec Printer"};
    qvmodel::BuiltModel model;
    ModelData data{printer.handle(), printer.device()};
    GSettingsCodec codec;
};

}  // namespace

TEST_F(ModelSettings, TheDefaultModelsSettingsTreeRoundTripsInBothModes) {
    GObjectPtr defaults = adopt(data.buildDefaultSettings());
    ASSERT_TRUE(defaults);
    ASSERT_GT(defaults->totalEntries(), 80u);
    for (int mode : {GSettingsCodec::kCompactMode, GSettingsCodec::kFullMode}) {
        SCOPED_TRACE(mode);
        int32_t result = 0;
        const Bytes bytes = encode(codec, defaults.get(), mode, result);
        ASSERT_EQ(result, 1);
        EXPECT_LT(bytes.size(), defaults->binaryStoreSize() / 2) << "compact";
        GObjectPtr back = adopt(decode(codec, bytes, &data, mode));
        ASSERT_TRUE(back);
        // The job's watermark choice (379) takes the name it chooses by and
        // the watermark's description from the template, at the stream's
        // defaults: the printer's own choice holds neither.
        GObject* choice = back->findById(379);
        ASSERT_NE(choice, nullptr);
        for (uint32_t id : {383u, 385u, 386u, 387u, 388u, 389u, 390u, 392u, 393u, 394u, 396u, 397u, 403u, 398u, 399u,
                            400u, 1112u}) {
            SCOPED_TRACE(id);
            GObject* added = choice->findById(id);
            ASSERT_NE(added, nullptr);
            if (auto* text = dynamic_cast<GStringAttribute*>(added))
                EXPECT_EQ(std::string(text->value().data()), id == 386 ? "Arial" : "");
            else
                EXPECT_EQ(valueIn(choice, id), id == 390 ? 20 : 0);
            framework::releaseObject(choice->remove(added));
        }
        if (mode == GSettingsCodec::kCompactMode) {
            // Mode 0 takes the job profiles (366) whole from the template,
            // with the template's text settings 380 in 378: an entry
            // without a name after the printer's named ones.
            GObject* profiles = back->findById(366)->findById(378);
            ASSERT_NE(profiles, nullptr);
            GObject* unnamed = nullptr;
            GObjectIterator* it = profiles->createIterator();
            while (it && it->advance()) {
                auto* name = dynamic_cast<GStringAttribute*>(it->current()->findById(384));
                if (it->current()->id() == 380 && name && name->value().length() == 0) unnamed = it->current();
            }
            delete it;
            ASSERT_NE(unnamed, nullptr);
            GObject* text = profiles->remove(unnamed);
            ASSERT_EQ(text, unnamed);
            EXPECT_EQ(text->entries(), 17u);
            framework::releaseObject(text);
            EXPECT_TRUE(sameSettings(back.get(), defaults.get()));
        } else {
            EXPECT_TRUE(back->equals(*defaults));
        }
        EXPECT_EQ(back->totalEntries(), defaults->totalEntries());
        EXPECT_EQ(back->findById(362)->isA(), classid::GState);
    }
}

TEST_F(ModelSettings, AUsersChangesSurviveAndMissingSettingsComeBack) {
    GObjectPtr settings = adopt(data.buildDefaultSettings());
    ASSERT_TRUE(settings);
    GObject* document = settings->findById(362);
    ASSERT_NE(document, nullptr);
    static_cast<GValueAttribute*>(document->findById(265))->setValue(90);  // landscape
    static_cast<GValueAttribute*>(document->findById(253))->setValue(2);   // long-edge duplex
    static_cast<GValueAttribute*>(settings->findById(291))->setValue(3);   // copies
    static_cast<GStringAttribute*>(settings->findById(261))->setValue("Quarterly report");
    // A setting an older configuration did not have.
    GObject* job = settings->findById(364);
    GObject* gone = job->removeById(910);
    ASSERT_NE(gone, nullptr);
    framework::releaseObject(gone);
    // And a device setting changed, which mode 0 never takes from the stream.
    static_cast<GValueAttribute*>(settings->findById(365)->findById(307))->setValue(1600);

    for (int mode : {GSettingsCodec::kCompactMode, GSettingsCodec::kFullMode}) {
        SCOPED_TRACE(mode);
        int32_t result = 0;
        GObjectPtr back = adopt(decode(codec, encode(codec, settings.get(), mode, result), &data, mode));
        ASSERT_EQ(result, 1);
        ASSERT_TRUE(back);
        EXPECT_EQ(valueIn(back->findById(362), 265), 90);
        EXPECT_EQ(valueIn(back->findById(362), 253), 2);
        EXPECT_EQ(valueIn(back.get(), 291), 3);
        EXPECT_EQ(static_cast<GStringAttribute*>(back->findById(261))->value(), RWCString("Quarterly report"));
        EXPECT_EQ(valueIn(back->findById(364), 910), 0) << "filled in from the printer's defaults";
        EXPECT_EQ(valueIn(back->findById(365), 307), mode == GSettingsCodec::kCompactMode ? 800 : 1600);
    }
}

TEST_F(ModelSettings, TheTemplateTakesNode375OfThePrinterConfiguration) {
    GObjectPtr templ = adopt(GSettingsCodec::buildTemplate(&data));
    ASSERT_TRUE(templ);
    EXPECT_EQ(templ->entries(), 2u) << "the model has no node 375";
    EXPECT_NE(templ->findById(380), nullptr) << "inside 378";
    EXPECT_NE(templ->findById(0x40000019), nullptr) << "inside 276";

    auto* seed = new GAttributeComposite(375);
    seed->insert(new GValueAttribute(4, 377));
    data.printerConfiguration()->insert(seed);
    templ = adopt(GSettingsCodec::buildTemplate(&data));
    ASSERT_EQ(templ->entries(), 3u);
    GObject* extra = static_cast<GAttributeComposite*>(templ.get())->at(2);
    EXPECT_EQ(extra->id(), 0x4000005Cu);
    ASSERT_EQ(extra->entries(), 1u);
    auto* copy = static_cast<GAttributeComposite*>(static_cast<GAttributeComposite*>(extra)->at(0));
    EXPECT_EQ(copy->id(), 0u);
    ASSERT_EQ(copy->entries(), 3u);
    EXPECT_EQ(copy->at(0)->id(), 377u);
    EXPECT_EQ(copy->at(1)->id(), 376u);
    EXPECT_EQ(copy->at(1)->isA(), classid::GStringAttribute);
    EXPECT_EQ(valueIn(copy, 1121), 0);
    EXPECT_EQ(seed->entries(), 1u) << "the configuration's node is left alone";
}

TEST_F(ModelSettings, ACopiedSettingsTreeKeepsEverySelection) {
    // A settings tree holding the printer's media pool with A4 chosen and
    // an enumeration with its last choice chosen: settings trees are copied
    // for every job, and a copy must print on the user's paper.
    GObjectPtr settings = adopt(data.buildDefaultSettings());
    ASSERT_TRUE(settings);
    GMediaPool* printerPool = data.printerMediaPool();
    ASSERT_NE(printerPool, nullptr);
    auto* pool = static_cast<GMediaPool*>(printerPool->deepCopy());
    ASSERT_NE(pool, nullptr);
    GObject* a4 = nullptr;
    for (uint32_t i = 0; i < pool->entries() && !a4; ++i) {
        auto* media = dynamic_cast<GMedia*>(pool->at(i));
        if (media && media->paperId() == 23 && i > 0) a4 = media;
    }
    ASSERT_NE(a4, nullptr);
    ASSERT_EQ(pool->select(a4), a4);
    auto* quality = new GEnumAttribute(4250);
    for (int16_t v = 1; v <= 3; ++v) quality->insert(new GValueAttribute(v, static_cast<uint32_t>(v)));
    quality->selectNext();
    quality->selectNext();
    GObject* document = settings->findById(362);
    document->insert(pool);
    document->insert(quality);

    GObjectPtr copy = adopt(settings->deepCopy());
    ASSERT_TRUE(copy);
    auto* copiedPool = dynamic_cast<GMediaPool*>(copy->findById(pool->id()));
    ASSERT_NE(copiedPool, nullptr);
    ASSERT_NE(copiedPool, pool);
    auto* chosen = dynamic_cast<GMedia*>(copiedPool->selection());
    ASSERT_NE(chosen, nullptr);
    EXPECT_NE(chosen, a4) << "the copy's own medium";
    EXPECT_EQ(chosen->paperId(), 23);
    EXPECT_TRUE(chosen->equals(*a4));
    auto* copiedQuality = dynamic_cast<GEnumAttribute*>(copy->findById(4250));
    ASSERT_NE(copiedQuality, nullptr);
    EXPECT_EQ(valueIn(copiedQuality->selection(), 3), 3);
    EXPECT_TRUE(copy->equals(*settings));

    // Replacing stores a deep copy too: the selection stays.
    GAttributeComposite holder(1);
    holder.insert(new GEnumAttribute(4250));
    ASSERT_EQ(holder.replaceById(4250, quality), 1);
    EXPECT_EQ(static_cast<GEnumAttribute*>(holder.findById(4250))->selection()->id(), 3u);
}

// --- A model that keeps its settings in the codec's form -----------------------------------------

namespace {

qvmodel::Description codecModel() {
    qvmodel::Description description;
    std::string error;
    EXPECT_TRUE(qvtest::readModelVariant(description, "value 940 0", "value 940 1", error)) << error;
    return description;
}

Bytes storedValue(HANDLE printer, const char16_t* name) {
    Bytes bytes(1 << 16);
    uint32_t length = 0;
    if (!winnt::printerDataBlob(printer, RWWString(name), bytes.data(), static_cast<uint32_t>(bytes.size()), length))
        return {};
    bytes.resize(length);
    return bytes;
}

class CodecModel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(printer.ok()) << printer.error();
        std::string error;
        ASSERT_TRUE(qvmodel::buildModel(description, model, error)) << error;
        EXPECT_EQ(model.storageMode, 1);
        data.setRootPeripheral(model.root->removeById(353));
    }

    GOSFactoryNT factory;
    qvmodel::Description description = codecModel();
    qvtest::ModelPrinter printer{"Compact Printer", description};
    qvmodel::BuiltModel model;
    ModelData data{printer.handle(), printer.device()};
};

}  // namespace

TEST_F(CodecModel, TheModelToolWritesTheValuesInTheCodecsForm) {
    for (const char16_t* name : {u"365", u"366", u"368"}) {
        const Bytes stored = storedValue(printer.handle(), name);
        EXPECT_TRUE(isCodecStream(stored)) << RWWString(name).toAscii();
    }
    ASSERT_EQ(factory.settingsStorageMode(&data), 1);
    GObjectPtr device = adopt(factory.restoreObject(&data, RWWString(u"365"), 0));
    ASSERT_TRUE(device);
    GObject* modelDevice = data.printerConfiguration()->findById(359)->findById(365);
    ASSERT_NE(modelDevice, nullptr);
    EXPECT_TRUE(device->equals(*modelDevice));
    EXPECT_EQ(valueIn(device.get(), 307), 800);
}

TEST_F(CodecModel, TheFactoryStoresInTheCodecsFormAndStoresNothingItCannotWrite) {
    GObjectPtr device = adopt(factory.restoreObject(&data, RWWString(u"365"), 0));
    ASSERT_TRUE(device);
    static_cast<GValueAttribute*>(device->findById(307))->setValue(1600);
    ASSERT_EQ(factory.storeObject(&data, RWWString(u"365"), device.get()), 1);
    EXPECT_TRUE(isCodecStream(storedValue(printer.handle(), u"365")));
    GObjectPtr back = adopt(factory.restoreObject(&data, RWWString(u"365"), 0));
    ASSERT_TRUE(back);
    EXPECT_EQ(valueIn(back.get(), 307), 1600);

    // A child without a record form: nothing is stored, the old value stays.
    const Bytes before = storedValue(printer.handle(), u"365");
    auto* withOption = static_cast<GAttributeComposite*>(device->deepCopy());
    withOption->insert(new GOptMediaComposite(1, 2));
    GObjectPtr hold = adopt(withOption);
    EXPECT_EQ(factory.storeObject(&data, RWWString(u"365"), withOption), 0);
    EXPECT_EQ(storedValue(printer.handle(), u"365"), before);

    // The bin pool never goes through the codec.
    GAttributeComposite pool(90);
    ASSERT_EQ(factory.storeObject(&data, RWWString(u"WJTBinPool"), &pool), 1);
    EXPECT_FALSE(isCodecStream(storedValue(printer.handle(), u"WJTBinPool")));
}

TEST_F(CodecModel, DeviceSettingsStoredInTheCodecsFormReachTheNextJob) {
    // As the settings half of a device keeps and applies them: the device
    // group (365) is stored, and the next job's settings apply it to the
    // printer configuration.
    GDeviceSettingsNT settings(data);
    GObjectPtr stored(settings.loadStoredGroup(365));
    ASSERT_TRUE(stored);
    EXPECT_EQ(valueIn(stored.get(), 915), 0);
    static_cast<GValueAttribute*>(stored->findById(915))->setValue(1);
    ASSERT_EQ(settings.storeGroup(static_cast<GAttributeComposite*>(stored.get())), 1);
    EXPECT_TRUE(isCodecStream(storedValue(printer.handle(), u"365")));
    EXPECT_EQ(valueIn(data.printerConfiguration(), 915), 0);
    GObjectPtr current(settings.currentSettings());
    ASSERT_TRUE(current);
    EXPECT_EQ(valueIn(data.printerConfiguration(), 915), 1);
}
