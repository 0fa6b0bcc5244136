// The DEVMODE of the Windows device over a printer made from the PCL 5e
// model: the byte layout of the defaults, settings to DEVMODE and back, the
// settings blob (zlib and the older LZW form), the cases of the public
// conversions, what malformed DEVMODEs get, and the settings half taking
// DEVMODEs and answering the paper questions through the spooler forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "classlib/persist.h"
#include "classlib/vstream.h"
#include "driver/driver_ids.h"
#include "engine/testing.h"
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/child_vector.h"
#include "framework/configuration.h"
#include "framework/custom_media_size.h"
#include "framework/form_to_tray_database.h"
#include "framework/object_iterator.h"
#include "framework/persistent_association.h"
#include "framework/resource_mapping.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "graphics/lzw_codec.h"
#include "graphics/state.h"
#include "platform/os_factory.h"
#include "runtime/byte_order.h"
#include "support/printer_fixture.h"
#include "support/test_paths.h"
#include "winnt/dev_mode.h"
#include "winnt/device_nt.h"
#include "winnt/disk_form_state.h"
#include "driver/pdev.h"
#include "winnt/os_factory_nt.h"
#include "winnt/stream_compressor.h"

int qvFuzzDevMode(const uint8_t* data, size_t size);

namespace {

using namespace winnt::devmode;
using Bytes = std::vector<uint8_t>;


int16_t valueIn(GObject* tree, uint32_t id) { return framework::valueOr(tree, id, -999); }

void setIn(GObject* tree, uint32_t id, int16_t value) {
    GValueAttribute* v = framework::findValueAttribute(tree, id);
    ASSERT_NE(v, nullptr) << id;
    v->setValue(value);
}

// The model's description, or the same keeping its settings in the
// codec's form (940 = 1).
qvmodel::Description modelDescription(bool codec) {
    qvmodel::Description description;
    std::string error;
    EXPECT_TRUE(codec ? qvtest::readModelVariant(description, "value 940 0", "value 940 1", error)
                      : qvtest::readModel(description, error))
        << error;
    return description;
}

// A settings tree in the stored-object form, as an older blob holds it.
Bytes portableStream(GObject& tree) {
    Bytes stream(4096);
    std::size_t used = 0;
    {
        GMemoryOutputStreamHolder holder(stream.data(), stream.size(), platform::kStreamPortable);
        recursiveSaveOn(*holder.outputStream(), &tree);
        holder.outputStream()->flush();
        used = static_cast<std::size_t>(holder.position());
    }
    EXPECT_GT(used, 0u);
    stream.resize(used);
    return stream;
}

// A Windows device of a printer made from the model, with the model's
// chain and maps.
class DevModeFixture : public ::testing::Test {
protected:
    explicit DevModeFixture(bool codec)
        : description(modelDescription(codec)), printer(codec ? "Codec Printer" : "DevMode Printer", description),
          device{printer.handle(), RWWString(codec ? u"Codec Printer" : u"DevMode Printer"),
                 RWWString(u"QV Printer Driver"), RWWString(u"FILE:"), printer.device()} {}

    void SetUp() override {
        ASSERT_TRUE(printer.ok()) << printer.error();
        std::string error;
        ASSERT_TRUE(qvmodel::buildModel(description, model, error)) << error;
        device.setRootPeripheral(model.root->removeById(353));
        device.setFormMap(model.root->removeById(191));
        device.setOsTrayMap(model.root->removeById(84));
        device.setSourceMap(model.root->removeById(194));
        // The model's own DEVMODE is taken over when it is there.
        {
            GDevModeNT fromModel = make();
            EXPECT_TRUE(fromModel.acceptedFromPrinter());
            EXPECT_NE(fromModel.settings(), nullptr);
        }
        // The cases below start from the driver's defaults.
        ASSERT_TRUE(QVEng_SetPrinterDevMode(printer.handle(), nullptr, 0));
    }

    GDevModeNT make() { return GDevModeNT(device.deviceSettings(), device, printer.handle()); }

    // A DEVMODE of the printer's defaults with the settings written in.
    Bytes defaults() {
        GDevModeNT dm = make();
        GAttributeComposite* s = device.buildDefaultSettings();
        device.deviceSettings().settingsChanged(s);
        dm.refresh(s);
        framework::releaseObject(s);
        return Bytes(dm.buffer(), dm.buffer() + dm.size());
    }

    GOSFactoryNT factory;
    qvmodel::Description description;
    qvtest::ModelPrinter printer;
    qvmodel::BuiltModel model;
    GDeviceNT device;
};

class DevModeTest : public DevModeFixture {
protected:
    DevModeTest() : DevModeFixture(false) {}
};

class CodecDevModeTest : public DevModeFixture {
protected:
    CodecDevModeTest() : DevModeFixture(true) {}
};

static_assert(kTotalSize == 1172 && kPublicSize == 220 && kPrivateSize == 952);
static_assert(kPublicSize + kBlob == 270 && kPublicSize + kBlobLength == 266 && kPublicSize + kOptionFlags == 256);
static_assert(kFormName == 102 && kICMMethod == 188 && kICMIntent == 192 && kCollate == 100);

TEST_F(DevModeTest, DefaultsHaveTheDriversLayout) {
    GDevModeNT dm = make();
    Bytes b(dm.buffer(), dm.buffer() + dm.size());
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kSpecVersion), 0x0401);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kDriverVersion), 24);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kSize), 220);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kDriverExtra), 952);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kPaperSize), 1);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kScale), 100);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kDuplex), 1);
    EXPECT_TRUE(runtime::getLittleEndian32(b.data() + kFields) & kFieldFormName);
    EXPECT_TRUE(runtime::getLittleEndian32(b.data() + kFields) & kFieldDuplex);
    const GDevModeView view(b.data(), b.size());
    EXPECT_EQ(view.wideText(kFormName).str(), u"Letter");
    EXPECT_EQ(view.wideText(kDeviceName).str(), u"DevMode Printer");
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + 220), 1172);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + 222), 46);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[224])), "QV Printer Driver");
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + 262), 4);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + 264), 50);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + 266), 0);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + 268), 902);
    EXPECT_FALSE(dm.acceptedFromPrinter());
}

// The job's choices go into the public fields and the blob, and come back
// from either: A4, landscape, two copies, long-edge duplex at 300 dpi.
TEST_F(DevModeTest, SettingsRoundTripThroughTheDevMode) {
    GAttributeComposite* s = device.buildDefaultSettings();
    ASSERT_NE(s, nullptr);
    setIn(s, 260, 23);   // A4
    setIn(s, 265, 90);   // landscape
    setIn(s, 291, 2);
    setIn(s, 253, 2);    // long edge
    setIn(s, 323, 300);
    setIn(s, 324, 300);
    // As the device writes its DEVMODE: without the groups the printer data
    // keeps (device settings, named job profiles, plug-in modules) and the
    // template's own, which a blob never gives back.
    for (uint32_t kept : {283u, 365u, 366u, 368u})
        while (GObject* g = s->removeById(kept)) framework::releaseObject(g);
    GDevModeNT dm = make();
    dm.refresh(s);
    framework::releaseObject(s);
    Bytes b(dm.buffer(), dm.buffer() + dm.size());
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kOrientation), 2);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kPaperSize), 9);  // the A4 form
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kCopies), 2);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kDuplex), 3) << "long edge of a landscape page";
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kPrintQuality), 300);
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kYResolution), 300);
    const uint32_t fields = runtime::getLittleEndian32(b.data() + kFields);
    for (uint32_t bit : {kFieldOrientation, kFieldPaperSize, kFieldCopies, kFieldDuplex, kFieldPrintQuality,
                         kFieldYResolution})
        EXPECT_TRUE(fields & bit) << bit;

    // Through the blob: the settings decoded equal those written.
    const GDevModeView view(b.data(), b.size());
    GAttributeComposite* decoded = dm.decodeSettingsBlob(view, 0);
    EXPECT_GT(runtime::getLittleEndian16(b.data() + 266), 0);
    EXPECT_LE(runtime::getLittleEndian16(b.data() + 266), 902);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(valueIn(decoded, 260), 23);
    EXPECT_EQ(valueIn(decoded, 253), 2);
    EXPECT_EQ(valueIn(decoded, 291), 2);
    EXPECT_EQ(framework::findSetting(decoded, 365), nullptr) << "the printer data keeps the device settings";
    framework::releaseObject(decoded);

    // Through the public fields alone, onto the printer's defaults.
    Bytes publicOnly(b.begin(), b.begin() + 220);
    runtime::putLittleEndian16(publicOnly.data() + kDriverExtra, 0);
    GDevModeNT other = make();
    GAttributeComposite* d = device.buildDefaultSettings();
    device.deviceSettings().settingsChanged(d);
    other.refresh(d);
    framework::releaseObject(d);
    EXPECT_EQ(other.mergeFrom(GDevModeView(publicOnly.data(), publicOnly.size())), 1);
    GAttributeComposite* merged = other.settings();
    EXPECT_EQ(valueIn(merged, 260), 23);
    EXPECT_EQ(valueIn(merged, 265), 90);
    EXPECT_EQ(valueIn(merged, 291), 2);
    EXPECT_EQ(valueIn(merged, 253), 2);
    EXPECT_EQ(valueIn(merged, 323), 300);
    // And the merged DEVMODE writes the same public fields again.
    EXPECT_EQ(std::memcmp(other.buffer() + kOrientation, b.data() + kOrientation, kFormName - kOrientation), 0);
}

TEST_F(DevModeTest, OrientationCases) {
    const struct { int16_t setting; int16_t want; } toPublic[] = {{0, 1}, {180, 1}, {90, 2}, {270, 2}};
    for (const auto& c : toPublic) {
        GAttributeComposite* s = device.buildDefaultSettings();
        setIn(s, 265, c.setting);
        GDevModeNT dm = make();
        dm.refresh(s);
        framework::releaseObject(s);
        EXPECT_EQ(dm.publicField(kOrientation), c.want) << c.setting;
    }
    // Portrait onto settings holding 270 gives 180, which the printer lists;
    // landscape onto 180 gives 270.
    const struct { int16_t current; int16_t dmOrientation; int16_t want; } toSettings[] = {
        {270, 1, 180}, {0, 1, 0}, {180, 2, 270}, {0, 2, 90}};
    for (const auto& c : toSettings) {
        GDevModeNT dm = make();
        GAttributeComposite* s = device.buildDefaultSettings();
        setIn(s, 265, c.current);
        Bytes b(dm.buffer(), dm.buffer() + dm.size());
        runtime::putLittleEndian32(b.data() + kFields, kFieldOrientation);
        runtime::putLittleEndian16(b.data() + kOrientation, static_cast<uint16_t>(c.dmOrientation));
        dm.devModeToSettings(GDevModeView(b.data(), b.size()), s);
        EXPECT_EQ(valueIn(s, 265), c.want) << c.current << " " << c.dmOrientation;
        framework::releaseObject(s);
    }
}

TEST_F(DevModeTest, CollateQualityAndPublicOnlyCases) {
    // dmCollate 2 leaves 292 as it was.
    {
        GDevModeNT dm = make();
        GAttributeComposite* s = device.buildDefaultSettings();
        setIn(s, 292, 1);
        Bytes b(dm.buffer(), dm.buffer() + dm.size());
        runtime::putLittleEndian32(b.data() + kFields, kFieldCollate);
        runtime::putLittleEndian16(b.data() + kCollate, 2);
        dm.devModeToSettings(GDevModeView(b.data(), b.size()), s);
        EXPECT_EQ(valueIn(s, 292), 1);
        framework::releaseObject(s);
    }
    // Negative qualities pick entries of the resolution list (600, 300).
    const struct { int16_t quality; int16_t want; } qualities[] = {{-4, 600}, {-3, 300}, {-1, 300}};
    for (const auto& c : qualities) {
        GDevModeNT dm = make();
        int16_t x = 0, y = 0, mode = 0;
        EXPECT_EQ(dm.resolutionForQuality(nullptr, c.quality, x, y, mode), 1);
        EXPECT_EQ(x, c.want) << c.quality;
        EXPECT_EQ(y, c.want);
    }
    GDevModeNT none = make();
    int16_t x = 0, y = 0, mode = 0;
    EXPECT_EQ(none.resolutionForQuality(nullptr, 5, x, y, mode), 0);
    // With flag 0x40000 only the public part is handed out.
    GDevModeNT dm = make();
    Bytes out(kTotalSize, 0xEE);
    EXPECT_EQ(dm.copyTo(nullptr, 0), 0);
    EXPECT_EQ(dm.copyTo(out.data(), out.size()), 1);
    EXPECT_EQ(runtime::getLittleEndian16(out.data() + kDriverExtra), 952);
    dm.buffer()[kPublicSize + kOptionFlags + 2] = 0x04;  // 0x40000
    Bytes shortOut(kTotalSize, 0xEE);
    EXPECT_EQ(dm.copyTo(shortOut.data(), shortOut.size()), 1);
    EXPECT_EQ(runtime::getLittleEndian16(shortOut.data() + kSize), 220);
    EXPECT_EQ(runtime::getLittleEndian16(shortOut.data() + kDriverExtra), 0);
    EXPECT_EQ(shortOut[220], 0xEE) << "nothing past the public part";
}

// A spooler DEVMODE of this driver's layout is taken over; one with another
// private version or of another model is not, and the defaults apply.
TEST_F(DevModeTest, TheSpoolersDevModeIsTakenOverOnlyWhenItIsThisDrivers) {
    Bytes stored = defaults();
    runtime::putLittleEndian16(stored.data() + kCopies, 3);
    ASSERT_TRUE(QVEng_SetPrinterDevMode(printer.handle(), stored.data(), stored.size()));
    {
        GDevModeNT dm = make();
        EXPECT_TRUE(dm.acceptedFromPrinter());
        EXPECT_EQ(dm.publicField(kCopies), 3);
    }
    const struct { std::size_t at; uint16_t value; } damage[] = {
        {kPublicSize + kPrivateVersion, 3}, {kSpecVersion, 0x0400}, {kDriverExtra, 900}, {kPublicSize + kModelName, 'X'}};
    for (const auto& d : damage) {
        Bytes other = stored;
        runtime::putLittleEndian16(other.data() + d.at, d.value);
        ASSERT_TRUE(QVEng_SetPrinterDevMode(printer.handle(), other.data(), other.size()));
        GDevModeNT dm = make();
        EXPECT_FALSE(dm.acceptedFromPrinter()) << d.at;
        EXPECT_EQ(dm.publicField(kCopies), 0) << "the defaults: " << d.at;
    }
}

// Zlib and, for the older form, LZW; groups the printer data keeps never
// come from a blob; expansion past the decode buffer fails.
TEST_F(DevModeTest, TheSettingsBlobInEachFormAndItsLimits) {
    GAttributeComposite* s = device.buildDefaultSettings();
    ASSERT_NE(s, nullptr);
    // A small tree in the stored-object format, with the printer data's
    // groups in it.
    GAttributeComposite tree(360);
    GAttributeComposite* document = new GAttributeComposite(362);
    document->insert(new GValueAttribute(5, 260));
    tree.insert(document);
    for (uint32_t id : {365u, 366u, 368u}) tree.insert(new GAttributeComposite(id));
    framework::releaseObject(s);
    const Bytes stream = portableStream(tree);
    ASSERT_FALSE(stream.empty());

    auto withBlob = [&](const Bytes& blob) {
        Bytes b = defaults();
        runtime::putLittleEndian16(b.data() + kPublicSize + kBlobLength, static_cast<uint16_t>(blob.size()));
        std::memcpy(&b[kPublicSize + kBlob], blob.data(), std::min<std::size_t>(blob.size(), kBlobCapacity));
        return b;
    };
    Bytes zipped(kBlobCapacity);
    std::size_t zlen = 0;
    GStreamCompressor zlib;
    ASSERT_EQ(zlib.compress(stream.data(), stream.size(), zipped.data(), zipped.size(), zlen), 1);
    ASSERT_GT(zlen, 0u);
    zipped.resize(zlen);
    Bytes lzw(kBlobCapacity);
    std::size_t llen = 0;
    GLzwCodec codec;
    ASSERT_EQ(codec.compress(stream.data(), stream.size(), lzw.data(), lzw.size(), llen), 1);
    lzw.resize(llen);

    const struct { const Bytes* blob; int flags; bool found; } cases[] = {
        {&zipped, 0, true}, {&zipped, kDecodeOlder, true}, {&lzw, kDecodeOlder | kDecodeLzw, true},
        {&lzw, 0, false}, {&zipped, kDecodeOlder | kDecodeLzw, false}};
    for (const auto& c : cases) {
        Bytes b = withBlob(*c.blob);
        GDevModeNT dm = make();
        GAttributeComposite* got = dm.decodeSettingsBlob(GDevModeView(b.data(), b.size()), c.flags);
        EXPECT_EQ(got != nullptr, c.found) << c.flags;
        if (got) {
            EXPECT_EQ(valueIn(got, 260), 5);
            for (uint32_t id : {365u, 366u, 368u}) EXPECT_EQ(got->findById(id), nullptr) << id;
        }
        framework::releaseObject(got);
    }

    // 5000 bytes that pack small: more than the decode buffer holds.
    Bytes big(5000, 'a');
    Bytes bigZip(kBlobCapacity);
    std::size_t blen = 0;
    ASSERT_EQ(zlib.compress(big.data(), big.size(), bigZip.data(), bigZip.size(), blen), 1);
    bigZip.resize(blen);
    Bytes b = withBlob(bigZip);
    GDevModeNT dm = make();
    EXPECT_EQ(dm.decodeSettingsBlob(GDevModeView(b.data(), b.size()), 0), nullptr);
    Bytes out(4096);
    std::size_t produced = 0;
    EXPECT_EQ(zlib.decompress(bigZip.data(), bigZip.size(), out.data(), out.size(), produced), 0);
}

// Malformed DEVMODEs: fields outside dmSize count as absent, the private
// part is read only inside dmDriverExtra, and a blob only when it lies
// inside it.
TEST_F(DevModeTest, MalformedDevModesAreReadOnlyWithinTheirSizes) {
    const Bytes good = defaults();
    // dmSize 80: orientation is in, copies (86) is not.
    {
        Bytes b = good;
        runtime::putLittleEndian16(b.data() + kSize, 80);
        runtime::putLittleEndian32(b.data() + kFields, kFieldOrientation | kFieldCopies);
        const GDevModeView v(b.data(), b.size());
        EXPECT_TRUE(v.has(kFieldOrientation));
        EXPECT_FALSE(v.has(kFieldCopies));
        EXPECT_EQ(v.field(kCopies, -1), -1);
    }
    // dmDriverExtra 46: no blob length, no blob.
    {
        Bytes b = good;
        runtime::putLittleEndian16(b.data() + kPublicSize + kBlobLength, 10);
        runtime::putLittleEndian16(b.data() + kDriverExtra, 46);
        std::size_t length = 1;
        EXPECT_EQ(GDevModeView(b.data(), b.size()).blob(length), nullptr);
        EXPECT_EQ(length, 0u);
    }
    // A blob length beyond the capacity or the bytes given.
    for (uint16_t length : {903, 950, 60000}) {
        Bytes b = good;
        runtime::putLittleEndian16(b.data() + kPublicSize + kBlobLength, length);
        std::size_t got = 1;
        EXPECT_EQ(GDevModeView(b.data(), b.size()).blob(got), nullptr) << length;
    }
    {
        std::size_t got = 1;
        Bytes b = good;
        runtime::putLittleEndian16(b.data() + kPublicSize + kBlobLength, 100);
        EXPECT_EQ(GDevModeView(b.data(), 300).blob(got), nullptr) << "cut short";
    }
    // Each kind merges safely and leaves complete settings.
    const struct { const char* what; std::size_t at; uint16_t value; std::size_t keep; } cases[] = {
        {"short", kSize, 60, kTotalSize},          {"long dmSize", kSize, 4000, kTotalSize},
        {"long extra", kDriverExtra, 60000, kTotalSize}, {"old version", kSpecVersion, 0x0300, kTotalSize},
        {"damaged blob", kPublicSize + kBlob + 3, 0xFFFF, kTotalSize}, {"cut", kSize, 220, 150}};
    for (const auto& c : cases) {
        Bytes b = good;
        runtime::putLittleEndian16(b.data() + c.at, c.value);
        b.resize(c.keep);
        GDevModeNT dm = make();
        GAttributeComposite* s = device.buildDefaultSettings();
        device.deviceSettings().settingsChanged(s);
        dm.refresh(s);
        framework::releaseObject(s);
        dm.mergeFrom(GDevModeView(b.data(), b.size()));
        ASSERT_NE(dm.settings(), nullptr) << c.what;
        EXPECT_NE(valueIn(dm.settings(), 260), -999) << c.what;
        uint32_t errors = 0;
        dm.validate(GDevModeView(b.data(), b.size()), 1, errors);
    }
}

TEST_F(DevModeTest, ValidationOfThePublicFields) {
    const Bytes good = defaults();
    const struct { std::size_t at; uint16_t value; uint32_t fields; uint32_t error; } cases[] = {
        {kOrientation, 3, kFieldOrientation, kErrorOrientation},
        {kColor, 7, kFieldColor, kErrorColor},
        {kDuplex, 4, kFieldDuplex, kErrorDuplex},
        {kCopies, 0, kFieldCopies, kErrorCopies},
        {kPaperSize, 500, kFieldPaperSize, kErrorPaperSize},
    };
    for (const auto& c : cases) {
        Bytes b = good;
        runtime::putLittleEndian32(b.data() + kFields, c.fields);
        runtime::putLittleEndian16(b.data() + c.at, c.value);
        GDevModeNT dm = make();
        uint32_t errors = 0;
        EXPECT_EQ(dm.validate(GDevModeView(b.data(), b.size()), 1, errors), 0) << c.at;
        EXPECT_EQ(errors, c.error) << c.at;
    }
    Bytes tooOld = good;
    runtime::putLittleEndian16(tooOld.data() + kSpecVersion, 700);
    uint32_t errors = 0;
    GDevModeNT dm = make();
    EXPECT_EQ(dm.validate(GDevModeView(tooOld.data(), tooOld.size()), 1, errors), 0);
    Bytes sound = good;
    runtime::putLittleEndian32(sound.data() + kFields, kFieldOrientation | kFieldCopies | kFieldDuplex);
    EXPECT_EQ(dm.validate(GDevModeView(sound.data(), sound.size()), 1, errors), 1);
}

// The settings half: the same DEVMODE twice changes nothing, a null one
// after a real one keeps it, and the settings follow a new one.
TEST_F(DevModeTest, TheSettingsHalfTakesDevModes) {
    GDeviceSettingsNT& half = device.deviceSettings();
    Bytes b = defaults();
    runtime::putLittleEndian32(b.data() + kFields, runtime::getLittleEndian32(b.data() + kFields) | kFieldCopies | kFieldPaperSize);
    runtime::putLittleEndian16(b.data() + kCopies, 4);
    runtime::putLittleEndian16(b.data() + kPaperSize, 5);  // Legal
    EXPECT_EQ(half.setDevMode(GDevModeView(b.data(), b.size())), 1);
    GDevModeNT* first = half.devMode();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(valueIn(half.devModeSettings(), 291), 4);
    int16_t legal = 0;
    EXPECT_EQ(device.paperIdForForm(5, legal), 1);
    EXPECT_EQ(valueIn(half.devModeSettings(), 260), legal);
    Bytes same(first->buffer(), first->buffer() + first->size());
    EXPECT_EQ(first->equals(GDevModeView(same.data(), same.size())), 1);
    EXPECT_EQ(GDevModeView(same.data(), same.size()).valid(), true);
    EXPECT_EQ(GDevModeView(same.data(), same.size()).size(), 220);
    EXPECT_EQ(half.setDevMode(GDevModeView(same.data(), same.size())), 1);
    EXPECT_EQ(half.devMode(), first);
    EXPECT_EQ(half.setDevMode(static_cast<const DEVMODEW*>(nullptr)), 1);
    EXPECT_EQ(half.devMode(), first);
    // The settings root the device builds carries the DEVMODE's choices and
    // the printer data's groups.
    for (uint32_t id : {365u, 366u, 368u}) {
        GAttributeComposite* g = half.loadStoredGroup(id);
        EXPECT_NE(g, nullptr) << "stored group " << id;
        framework::releaseObject(g);
    }
    GAttributeComposite* current = half.currentSettings();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(valueIn(current, 291), 4);
    for (uint32_t id : {365u, 366u, 368u}) EXPECT_NE(current->findById(id), nullptr) << id;
    framework::releaseObject(current);
}

TEST_F(DevModeTest, PaperQuestionsGoThroughTheSpoolerForms) {
    int16_t paper = 0;
    EXPECT_EQ(device.paperIdForForm(256, paper), 1);
    EXPECT_EQ(paper, 0x4000);
    EXPECT_EQ(device.paperIdForForm(9, paper), 1);
    EXPECT_EQ(paper, 23) << "A4";
    uint16_t form = 0;
    EXPECT_EQ(device.formForPaperId(0x4000, form), 1);
    EXPECT_EQ(form, 256);
    EXPECT_EQ(device.formForPaperId(16390, form), 1);
    EXPECT_EQ(form, 7);
    EXPECT_EQ(device.isFormAvailable(0, 600, 600, 1, 9), 1) << "A4 fits";
    EXPECT_EQ(device.isFormAvailable(0, 600, 600, 1, 5000), 0);
    EXPECT_EQ(device.isFormAvailable(0, 600, 600, 0, 3), 1) << "Tabloid without the size check";
    EXPECT_EQ(device.isFormAvailable(0, 600, 600, 1, 3), 0) << "Tabloid is larger than the largest size";
    // Custom forms are not added nor removed.
    GAttributeComposite list(276);
    auto* custom = new GCustomMediaSize(0, "Mine", 3, 100000, 150000);
    EXPECT_EQ(device.addCustomForm(custom, &list), 0);
    EXPECT_EQ(list.entries(), 0u);
    delete custom;
    // The enumeration reports the forms that fit.
    GAttributeComposite* s = device.buildDefaultSettings();
    int count = device.enumerateForms(nullptr, nullptr, 1, s);
    EXPECT_GT(count, 0);
    EXPECT_LE(count, device.enumerateForms(nullptr, nullptr, 0, s));
    framework::releaseObject(s);
}

// The reader's fuzz entry over truncations and mutations of good DEVMODEs.
TEST_F(DevModeTest, FuzzEntryTakesTruncationsAndMutations) {
    const Bytes good = defaults();
    for (std::size_t n = 0; n <= good.size(); n += 7) EXPECT_EQ(qvFuzzDevMode(good.data(), n), 0);
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % b.size();
            switch (random() % 4) {
            case 0: b[at] = static_cast<uint8_t>(random()); break;
            case 1: b[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 2: {  // the size fields and the blob length, where damage matters most
                const std::size_t field =
                    (random() % 2) ? kSize : (random() % 2 ? kDriverExtra : kPublicSize + kBlobLength);
                if (field + 2 <= b.size()) runtime::putLittleEndian16(b.data() + field, static_cast<uint16_t>(random()));
                break;
            }
            default: b.resize(random() % b.size() + 1); break;
            }
            if (b.empty()) break;
        }
        EXPECT_EQ(qvFuzzDevMode(b.data(), b.size()), 0);
    }
}


// User forms: one within 0.1 mm of A4 stands for A4, one of its own size
// keeps its own paper id; both map back to their form numbers.
TEST_F(DevModeTest, UserFormsAndTheirPaperIds) {
    std::vector<GSpoolerForm> forms = device.deviceSettings().spoolerForms();
    ASSERT_FALSE(forms.empty());
    std::vector<std::string> names;
    for (const GSpoolerForm& f : forms) names.emplace_back(f.name.str().begin(), f.name.str().end());
    names.emplace_back("Nearly A4");
    names.emplace_back("Odd");
    std::vector<QVEngForm> records;
    for (std::size_t i = 0; i < forms.size(); ++i)
        records.push_back(QVEngForm{forms[i].flags, names[i].c_str(), SIZEL{forms[i].width, forms[i].height},
                                    RECTL{0, 0, forms[i].width, forms[i].height}});
    records.push_back(QVEngForm{0, names[forms.size()].c_str(), SIZEL{210050, 297000}, RECTL{0, 0, 210050, 297000}});
    records.push_back(QVEngForm{0, names[forms.size() + 1].c_str(), SIZEL{100000, 150000}, RECTL{0, 0, 100000, 150000}});
    ASSERT_TRUE(QVEng_SetPrinterForms(printer.handle(), records.data(), records.size()));
    const auto nearly = static_cast<uint16_t>(forms.size() + 1);
    const auto odd = static_cast<uint16_t>(forms.size() + 2);

    GAttributeComposite* s = device.buildDefaultSettings();
    int16_t paper = 0;
    EXPECT_EQ(device.paperIdForForm(nearly, paper), 1);
    EXPECT_EQ(paper, 0x3FFF + nearly);
    EXPECT_EQ(device.effectivePaperId(s, paper), 23) << "the pool's A4";
    EXPECT_EQ(device.paperIdForForm(odd, paper), 1);
    EXPECT_EQ(paper, 0x3FFF + odd);
    EXPECT_EQ(device.effectivePaperId(s, paper), paper) << "a custom size keeps its id";
    uint16_t form = 0;
    EXPECT_EQ(device.formForPaperId(paper, form), 1);
    EXPECT_EQ(form, odd);
    // The custom enumeration reports every built-in form with a mapping and
    // the user forms that fit.
    int reported = 0;
    auto count = [](int, int16_t, const RWWString&, void* data) {
        ++*static_cast<int*>(data);
        return 1;
    };
    EXPECT_EQ(device.enumerateCustomForms(count, &reported, 1, s), reported);
    EXPECT_GT(reported, 2);
    framework::releaseObject(s);
}

// The seed corpus of the DEVMODE reader's fuzz target replays cleanly.
TEST(DevModeCorpus, SeedsReplay) {
    const std::filesystem::path folder = std::filesystem::path(qvtest::sourceDir()) / "fuzz/corpus/devmode";
    std::size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(qvFuzzDevMode(bytes.data(), bytes.size()), 0) << entry.path();
        ++seeds;
    }
    EXPECT_GE(seeds, 4u);
}

// Sources: a tray through the operating system's tray map, a user media
// type by its place in the settings' list of them (sources from 0x4132).
TEST_F(DevModeTest, SourcesAndUserMediaTypes) {
    GAttributeComposite* s = device.buildDefaultSettings();
    ASSERT_NE(s, nullptr);
    GObject* types = framework::findSetting(s, 701);
    ASSERT_NE(types, nullptr);
    types->insert(new GStringAttribute("Letterhead", 0));
    types->insert(new GStringAttribute("Recycled", 0));
    setIn(s, 258, 2);  // tray 2
    GDevModeNT dm = make();
    dm.refresh(s);
    EXPECT_EQ(dm.publicField(kDefaultSource), 2);
    auto* mediaType = dynamic_cast<GStringAttribute*>(framework::findSetting(s, 261));
    ASSERT_NE(mediaType, nullptr);
    mediaType->setValue("Recycled");
    dm.refresh(s);
    EXPECT_EQ(static_cast<uint16_t>(dm.publicField(kDefaultSource)), 0x4133);

    Bytes b(dm.buffer(), dm.buffer() + dm.size());
    runtime::putLittleEndian32(b.data() + kFields, kFieldDefaultSource);
    const struct { uint16_t source; int16_t tray; const char* type; } cases[] = {
        {1, 1, "Recycled"}, {4, 4, "Recycled"}, {0x4132, 4, "Letterhead"}, {0x4140, 4, "Letterhead"}};
    for (const auto& c : cases) {
        runtime::putLittleEndian16(b.data() + kDefaultSource, c.source);
        dm.devModeToSettings(GDevModeView(b.data(), b.size()), s);
        EXPECT_EQ(valueIn(s, 258), c.tray) << c.source;
        EXPECT_EQ(std::string(mediaType->value().data()), c.type) << c.source;
    }
    framework::releaseObject(s);
}

TEST(DiskFormState, NameHashAndTable) {
    const struct { const char* name; uint32_t want; } hashes[] = {
        {"", 0x0}, {"A", 0x61}, {"ABCD", 0x444342C1}, {"ABCDEF", 0x8868156E}, {"QVVDPFORM1", 0x10B4C22A}};
    for (const auto& h : hashes)
        EXPECT_EQ(GDiskFormState::nameHash(h.name, std::strlen(h.name)), h.want) << h.name;
    GDiskFormState forms;
    EXPECT_EQ(forms.formFlags, -1);
    EXPECT_EQ(forms.formCounter, 1);
    EXPECT_EQ(forms.add("Letterhead"), 1);
    EXPECT_EQ(forms.add("Letterhead"), 0) << "one entry a hash";
    EXPECT_EQ(forms.add("Invoice"), 1);
    EXPECT_EQ(forms.entries(), 2u);
    const uint32_t key = GDiskFormState::nameHash("Invoice", 7);
    ASSERT_NE(forms.find(key), nullptr);
    EXPECT_EQ(*forms.find(key), "Invoice");
    EXPECT_EQ(forms.remove(key), 1);
    EXPECT_EQ(forms.remove(key), 0);
    forms.formCaptureOpen = 1;
    forms.formCounter = 7;
    forms.reset();
    EXPECT_EQ(forms.entries(), 0u);
    EXPECT_EQ(forms.formCaptureOpen, 0);
    EXPECT_EQ(forms.formCounter, 1);
}

// A new PDEV forgets the forms and the capture of the last one.
TEST_F(DevModeTest, EnablePdevResetsThePrinterDiskFormState) {
    device.diskForms().add("Letterhead");
    device.diskForms().formCaptureOpen = 1;
    GPdev record;
    record.device = &device;
    ASSERT_EQ(device.enablePDEV(&record, RWWString()), 1);
    EXPECT_EQ(device.diskForms().entries(), 0u);
    EXPECT_EQ(device.diskForms().formCaptureOpen, 0);
    EXPECT_EQ(device.diskForms().formFlags, -1);
    device.disablePDEV();
}

}  // namespace

namespace {

void putName(Bytes& b, std::size_t at, const std::u16string& name) {
    for (std::size_t i = 0; i < kNameChars; ++i) runtime::putLittleEndian16(b.data() + at + 2 * i, i < name.size() ? name[i] : 0);
}

GAttributeComposite* qualityEntry(int16_t x, int16_t y, int16_t mode, int16_t economy, int16_t quality,
                                  int16_t after) {
    auto* entry = new GAttributeComposite(0);
    entry->insert(new GValueAttribute(x, 323));
    entry->insert(new GValueAttribute(y, 324));
    entry->insert(new GValueAttribute(mode, 325));
    entry->insert(new GValueAttribute(economy, 252));  // must agree with the settings
    entry->insert(new GValueAttribute(quality, 902));
    entry->insert(new GValueAttribute(after, 911));  // comes with the entry
    return entry;
}


// Copies are brought into the printer's range (1 to 999 for the model) when
// a DEVMODE is merged: never none, a negative count or more than it makes.
TEST_F(DevModeTest, CopiesAreBroughtIntoThePrintersRange) {
    const struct { int16_t asked; int16_t taken; } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {7, 7}, {999, 999}, {1000, 999},
                                                              {32767, 999}, {-32768, 1}};
    for (const auto& c : cases) {
        GDevModeNT dm = make();
        GAttributeComposite* s = device.buildDefaultSettings();
        Bytes b(dm.buffer(), dm.buffer() + dm.size());
        runtime::putLittleEndian32(b.data() + kFields, kFieldCopies);
        runtime::putLittleEndian16(b.data() + kCopies, static_cast<uint16_t>(c.asked));
        dm.devModeToSettings(GDevModeView(b.data(), b.size()), s);
        EXPECT_EQ(valueIn(s, 291), c.taken) << c.asked;
        framework::releaseObject(s);
    }
}

// A user paper's width is held against the custom sizes' widths and its
// length against their lengths (the model: 3 x 5 in to 8.5 x 14 in), at
// the resolution the DEVMODE asks for.
TEST_F(DevModeTest, UserPaperWidthAndLengthAreCheckedAgainstTheirOwnBounds) {
    const Bytes good = defaults();
    const struct { int16_t width, length; uint32_t errors; } cases[] = {
        {762, 1270, 0},   {2159, 3556, 0},
        {761, 1270, kErrorPaperWidth},  {2160, 3556, kErrorPaperWidth},
        {3000, 3000, kErrorPaperWidth},  // wider than the widest
        {762, 1000, kErrorPaperLength},  // shorter than the shortest
        {762, 3557, kErrorPaperLength},
    };
    for (int dpi : {600, 300}) {
        for (const auto& c : cases) {
            Bytes b = good;
            runtime::putLittleEndian32(b.data() + kFields, kFieldPaperWidth | kFieldPaperLength | kFieldPrintQuality | kFieldYResolution);
            runtime::putLittleEndian16(b.data() + kPaperWidth, static_cast<uint16_t>(c.width));
            runtime::putLittleEndian16(b.data() + kPaperLength, static_cast<uint16_t>(c.length));
            runtime::putLittleEndian16(b.data() + kPrintQuality, static_cast<uint16_t>(dpi));
            runtime::putLittleEndian16(b.data() + kYResolution, static_cast<uint16_t>(dpi));
            GDevModeNT dm = make();
            uint32_t errors = 0;
            EXPECT_EQ(dm.validate(GDevModeView(b.data(), b.size()), 1, errors), c.errors ? 0 : 1)
                << c.width << " x " << c.length << " at " << dpi;
            EXPECT_EQ(errors, c.errors) << c.width << " x " << c.length << " at " << dpi;
        }
    }
}

// A resolution taken from the DEVMODE brings its quality (902) and a dither
// key (911) that an entry of that resolution and mode has.
TEST_F(DevModeTest, AResolutionBringsItsQualityAndDitherKey) {
    GObject* list = framework::findSetting(device.printerConfiguration(), 206);
    ASSERT_NE(list, nullptr);
    // The 300-dpi entry names dither key 7.
    GObjectIterator* it = list->createIterator();
    while (it->advance()) {
        GObject* entry = it->current();
        if (entry && valueIn(entry, 323) == 300) entry->insert(new GValueAttribute(int16_t{7}, 911));
    }
    delete it;
    auto* table = new GAttributeComposite(903);
    table->insert(qualityEntry(600, 600, 1, 0, 5, 0));
    table->insert(qualityEntry(300, 300, 1, 0, 3, 0));
    device.printerConfiguration()->insert(table);

    const struct { int16_t dpi; int16_t keyBefore; int16_t quality; int16_t key; } cases[] = {
        {300, 0, 3, 7},  // no 300-dpi entry has key 0: the entry's key
        {300, 7, 3, 7},
        {600, 7, 5, 0},  // no 600-dpi entry names a key
        {600, 0, 5, 0},
    };
    for (const auto& c : cases) {
        GDevModeNT dm = make();
        GAttributeComposite* s = device.buildDefaultSettings();
        setIn(s, 911, c.keyBefore);
        if (!framework::findValueAttribute(s, 902)) s->insert(new GValueAttribute(int16_t{99}, 902));
        Bytes b(dm.buffer(), dm.buffer() + dm.size());
        runtime::putLittleEndian32(b.data() + kFields, kFieldPrintQuality | kFieldYResolution);
        runtime::putLittleEndian16(b.data() + kPrintQuality, static_cast<uint16_t>(c.dpi));
        runtime::putLittleEndian16(b.data() + kYResolution, static_cast<uint16_t>(c.dpi));
        dm.devModeToSettings(GDevModeView(b.data(), b.size()), s);
        EXPECT_EQ(valueIn(s, 323), c.dpi);
        EXPECT_EQ(valueIn(s, 902), c.quality) << c.dpi;
        EXPECT_EQ(valueIn(s, 911), c.key) << c.dpi << " from key " << c.keyBefore;
        framework::releaseObject(s);
    }
}

}  // namespace

// A spooler form by name: its number, and whether it fits at the
// resolution and orientation asked, or at the DEVMODE's own.
TEST_F(DevModeTest, SpoolerFormsByNameAtAResolutionAndOrientation) {
    const std::vector<GSpoolerForm> forms = device.deviceSettings().spoolerForms();
    auto numberOf = [&](const std::u16string& name) {
        for (std::size_t i = 0; i < forms.size(); ++i)
            if (forms[i].name.str() == name) return static_cast<uint32_t>(i + 1);
        return 0u;
    };
    ASSERT_NE(numberOf(u"A4"), 0u);
    ASSERT_NE(numberOf(u"Tabloid"), 0u);
    GDevModeNT dm = make();
    const struct { const char16_t* name; int orientation; int check; int answer; uint32_t index; } cases[] = {
        {u"A4", 0, 1, 1, numberOf(u"A4")},
        {u"A4", 90, 1, 1, numberOf(u"A4")},
        {u"Tabloid", 0, 1, 0, numberOf(u"Tabloid")},  // larger than the largest size
        {u"Tabloid", 0, 0, 1, numberOf(u"Tabloid")},
        {u"No Such Form", 0, 0, 0, 77},
        {u"", 0, 0, 0, 77},
    };
    for (const auto& c : cases) {
        uint32_t index = 77;
        EXPECT_EQ(dm.findSpoolerForm(RWWString(c.name), index, 600, 600, c.orientation, c.check), c.answer)
            << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
        EXPECT_EQ(index, c.index);
    }
    // The DEVMODE's own resolution and orientation.
    GAttributeComposite* s = device.buildDefaultSettings();
    dm.refresh(s);
    uint32_t index = 0;
    EXPECT_EQ(dm.findSpoolerFormForDevMode(RWWString(u"A4"), index, 1), 1);
    EXPECT_EQ(index, numberOf(u"A4"));
    EXPECT_EQ(dm.findSpoolerFormForDevMode(RWWString(u"Tabloid"), index, 1), 0);
    EXPECT_EQ(dm.findSpoolerFormForDevMode(RWWString(u"Tabloid"), index, 0), 1);
    EXPECT_EQ(dm.findSpoolerFormForDevMode(RWWString(u"Nothing"), index, 0), 0);

    // A DEVMODE naming a form for source 15: a form that fits gives its
    // paper, one past the printer's sizes or unknown gives the default.
    Bytes b(dm.buffer(), dm.buffer() + dm.size());
    runtime::putLittleEndian32(b.data() + kFields, kFieldDefaultSource | kFieldFormName);
    runtime::putLittleEndian16(b.data() + kDefaultSource, static_cast<uint16_t>(kFormSource));
    const struct { const char16_t* name; int16_t paper; } named[] = {
        {u"A4", 23}, {u"Tabloid", device.defaultPaperId()}, {u"Nothing", device.defaultPaperId()}};
    for (const auto& c : named) {
        setIn(s, 260, 9999);
        putName(b, kFormName, c.name);
        dm.devModeToSettings(GDevModeView(b.data(), b.size()), s);
        EXPECT_EQ(valueIn(s, 260), c.paper);
    }
    framework::releaseObject(s);
}

// A printer with a quality table: qualities and resolutions go through its
// entries, which must agree with the settings and bring their own settings.
TEST_F(DevModeTest, QualitiesThroughTheQualityTable) {
    auto* table = new GAttributeComposite(903);
    table->insert(qualityEntry(600, 600, 1, 0, -4, 0));
    table->insert(qualityEntry(300, 300, 1, 1, -1, 1));
    table->insert(qualityEntry(600, 600, 2, 1, -3, 2));
    table->insert(qualityEntry(300, 300, 1, 1, -2, 3));
    ASSERT_NE(device.printerConfiguration(), nullptr);
    device.printerConfiguration()->insert(table);
    GAttributeComposite* s = device.buildDefaultSettings();
    ASSERT_NE(framework::findValueAttribute(s, 252), nullptr);
    ASSERT_NE(framework::findValueAttribute(s, 911), nullptr);
    GDevModeNT dm = make();

    const struct { int16_t economy; int16_t quality; int answer; int16_t x, y, mode, after; } toResolution[] = {
        {0, -4, 1, 600, 600, 1, 0},
        {1, -4, 0, -9, -9, -9, 5},  // the entry asks for economy off
        {1, -1, 1, 300, 300, 1, 1},
        {1, -3, 1, 600, 600, 2, 2},
        {0, -1, 0, -9, -9, -9, 5},
        {0, 7, 0, -9, -9, -9, 5},  // no entry of that quality
    };
    for (const auto& c : toResolution) {
        setIn(s, 252, c.economy);
        setIn(s, 911, 5);
        int16_t x = -9, y = -9, mode = -9;
        EXPECT_EQ(dm.resolutionForQuality(s, c.quality, x, y, mode), c.answer) << c.quality << " " << c.economy;
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(valueIn(s, 911), c.after) << c.quality << " " << c.economy;
        EXPECT_EQ(valueIn(s, 252), c.economy);
    }

    const struct { int16_t economy; int16_t x, y; int answer; int16_t quality; int16_t after; } toQuality[] = {
        {0, 600, 600, 1, -4, 5},  // agrees: nothing written
        {1, 600, 600, 1, -3, 5},
        {1, 300, 300, 1, -1, 5},  // the first that agrees
        {0, 300, 300, 1, -2, 3},  // none agrees: the last of that resolution, with its settings
        {0, 600, 300, 0, 99, 5},
    };
    for (const auto& c : toQuality) {
        setIn(s, 252, c.economy);
        setIn(s, 911, 5);
        int16_t quality = 99;
        EXPECT_EQ(dm.qualityForResolution(s, c.x, c.y, quality), c.answer) << c.x << "x" << c.y << " " << c.economy;
        EXPECT_EQ(quality, c.quality);
        EXPECT_EQ(valueIn(s, 911), c.after);
    }

    // Through the DEVMODE: a quality chosen by the settings (902 below 1)
    // is handed out as dmPrintQuality, and a negative dmPrintQuality picks
    // the table's resolution.
    setIn(s, 252, 1);
    setIn(s, 323, 300);
    setIn(s, 324, 300);
    s->insert(new GValueAttribute(0, 902));
    dm.refresh(s);
    EXPECT_EQ(dm.publicField(kPrintQuality), -1);
    EXPECT_EQ(dm.publicField(kYResolution), 300);
    Bytes b(dm.buffer(), dm.buffer() + dm.size());
    runtime::putLittleEndian32(b.data() + kFields, kFieldPrintQuality);
    runtime::putLittleEndian16(b.data() + kPrintQuality, static_cast<uint16_t>(-3));
    dm.devModeToSettings(GDevModeView(b.data(), b.size()), s);
    EXPECT_EQ(valueIn(s, 323), 600);
    EXPECT_EQ(valueIn(s, 324), 600);
    framework::releaseObject(s);
}

// A settings root that also takes the source-name list (193): the
// attribute composites of the model's settings hold only attributes.
class SettingsWithSourceNames : public GAttributeComposite {
public:
    SettingsWithSourceNames() = default;

protected:
    bool acceptsChild(const GObject&) const override { return true; }
};

// Source names: the settings' names of sources (193) for the sources of
// the source map, the user media types for the others.
TEST_F(DevModeTest, SourceNamesThroughTheSourceMap) {
    auto* sources = dynamic_cast<GResourceMappingList*>(device.sourceMap());
    ASSERT_NE(sources, nullptr);
    ASSERT_EQ(sources->insertUnique(new GResourceMapping(300, 300, 60)), 1);
    ASSERT_EQ(sources->insertUnique(new GResourceMapping(302, 302, 61)), 1);  // mapped, but no name
    GAttributeComposite* defaults = device.buildDefaultSettings();
    ASSERT_NE(defaults, nullptr);
    GObject* types = framework::findSetting(defaults, 701);
    ASSERT_NE(types, nullptr);
    types->insert(new GStringAttribute("Letterhead", 0));
    types->insert(new GStringAttribute("Recycled", 0));
    auto* names = new MAssociationList(193);
    names->insert(new MPersistentAssociation(new GValueAttribute(60, 0), new GStringAttribute("Transparency", 0)));
    names->insert(new MPersistentAssociation(new GValueAttribute(7, 0), new GStringAttribute("Automatic", 0)));
    names->insert(new MPersistentAssociation(new GValueAttribute(62, 0), new GStringAttribute("Orphan", 0)));
    ASSERT_EQ(names->entries(), 3u);
    auto* s = new SettingsWithSourceNames;
    s->insert(defaults);
    s->insert(names);
    ASSERT_EQ(framework::findSetting(s, 193), names);
    GDevModeNT dm = make();

    const struct { uint16_t source; int answer; const char* name; } toName[] = {
        {300, 1, "Transparency"}, {7, 1, "Automatic"}, {0x4133, 1, "Recycled"},
        {302, 0, "-"},            {301, 0, "-"},       {0x4134, 0, "-"},
    };
    for (const auto& c : toName) {
        RWCString name("-");
        EXPECT_EQ(dm.sourceName(s, c.source, name), c.answer) << c.source;
        EXPECT_EQ(std::string(name.data()), c.name) << c.source;
    }
    const struct { const char* name; int answer; uint16_t source; } toSource[] = {
        {"Transparency", 1, 300}, {"Automatic", 1, 7}, {"Letterhead", 1, 0x4132},
        {"Orphan", 0, 1}, {"Nothing", 0, 1}, {"", 0, 1},
    };
    for (const auto& c : toSource) {
        uint16_t source = 1;
        EXPECT_EQ(dm.sourceForName(s, RWCString(c.name), source), c.answer) << c.name;
        EXPECT_EQ(source, c.source) << c.name;
    }
    // Without settings there is no name.
    RWCString none("-");
    EXPECT_EQ(dm.sourceName(nullptr, 300, none), 0);

    // Through the DEVMODE: the media type by name gives the source, and a
    // source no tray stands for gives the media type.
    auto* mediaType = dynamic_cast<GStringAttribute*>(framework::findSetting(s, 261));
    ASSERT_NE(mediaType, nullptr);
    mediaType->setValue("Transparency");
    Bytes b(dm.buffer(), dm.buffer() + dm.size());
    dm.settingsToDevMode(s, b.data());
    EXPECT_EQ(runtime::getLittleEndian16(b.data() + kDefaultSource), 300);
    EXPECT_NE(runtime::getLittleEndian32(b.data() + kFields) & kFieldDefaultSource, 0u);
    mediaType->setValue("Plain");
    runtime::putLittleEndian32(b.data() + kFields, kFieldDefaultSource);
    dm.devModeToSettings(GDevModeView(b.data(), b.size()), s);
    EXPECT_EQ(std::string(mediaType->value().data()), "Transparency");
    framework::releaseObject(s);
}

namespace {

// A DEVMODE of the defaults whose blob holds settings of an older form: the
// stored-object form, packed with zlib or LZW, of a tree with only the
// document group (A4, and two pages a side as the older form kept its
// layout there). Of the public fields only the copies (3) are set.
Bytes olderDevMode(Bytes b, bool lzw) {
    GAttributeComposite tree(360);
    auto* document = new GState(362);
    document->insert(new GValueAttribute(23, 260));
    document->insert(new GValueAttribute(2, 266));
    tree.insert(document);
    const Bytes stream = portableStream(tree);
    Bytes blob(kBlobCapacity);
    std::size_t length = 0;
    if (lzw) {
        GLzwCodec codec;
        EXPECT_EQ(codec.compress(stream.data(), stream.size(), blob.data(), blob.size(), length), 1);
    } else {
        GStreamCompressor zlib;
        EXPECT_EQ(zlib.compress(stream.data(), stream.size(), blob.data(), blob.size(), length), 1);
    }
    runtime::putLittleEndian16(b.data() + kPublicSize + kBlobLength, static_cast<uint16_t>(length));
    std::memset(&b[kPublicSize + kBlob], 0, kBlobCapacity);
    std::memcpy(&b[kPublicSize + kBlob], blob.data(), length);
    runtime::putLittleEndian32(b.data() + kFields, kFieldCopies);
    runtime::putLittleEndian16(b.data() + kCopies, 3);
    return b;
}

// The ids of a group's own children.
std::vector<uint32_t> childIds(GObject* group) {
    std::vector<uint32_t> ids;
    GOwnedIterator it(group->createIterator());
    while (it && it->advance())
        if (it->current()) ids.push_back(it->current()->id());
    return ids;
}

// The settings an older blob gave: complete, with the blob's paper, its
// layout in the layout group and the DEVMODE's copies in the job group,
// where the device reads them.
void expectCompleteOlderSettings(GAttributeComposite* s, bool withCopies) {
    ASSERT_NE(s, nullptr);
    GObject* job = s->findById(364);
    ASSERT_NE(job, nullptr) << "the job group";
    EXPECT_EQ(valueIn(s->findById(362), 260), 23) << "the blob's paper";
    GObject* layout = s->findById(329);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(valueIn(layout, 266), 2) << "the layout comes into its own group";
    const std::vector<uint32_t> top = childIds(s);
    if (withCopies) {
        EXPECT_EQ(valueIn(job, 291), 3);
        EXPECT_EQ(std::count(top.begin(), top.end(), 291u), 0) << "no copies beside the groups";
    }
    for (uint32_t id : {365u, 366u, 368u})
        EXPECT_EQ(std::count(top.begin(), top.end(), id), 0) << "kept by the printer data: " << id;
}

// An older DEVMODE is merged through the current settings form: on the
// plain model the LZW form (the zlib one reads as the current form there),
// and on a model keeping its settings in the codec's form both.
TEST_F(DevModeTest, AnOlderBlobIsMergedThroughTheCurrentSettingsForm) {
    const Bytes older = olderDevMode(defaults(), true);
    GDevModeNT dm = make();
    ASSERT_EQ(dm.mergeFrom(GDevModeView(older.data(), older.size())), 1);
    expectCompleteOlderSettings(dm.settings(), true);
}

TEST_F(CodecDevModeTest, AnOlderBlobIsMergedThroughTheCurrentSettingsForm) {
    for (bool lzw : {false, true}) {
        SCOPED_TRACE(lzw ? "LZW" : "zlib");
        const Bytes older = olderDevMode(defaults(), lzw);
        GDevModeNT dm = make();
        ASSERT_EQ(dm.mergeFrom(GDevModeView(older.data(), older.size())), 1);
        expectCompleteOlderSettings(dm.settings(), true);
        // Written back in the current form, the blob reads as such.
        const Bytes merged(dm.buffer(), dm.buffer() + dm.size());
        GAttributeComposite* back = dm.decodeSettingsBlob(GDevModeView(merged.data(), merged.size()), 0);
        expectCompleteOlderSettings(back, true);
        framework::releaseObject(back);
    }
}

// The spooler's DEVMODE with an older blob is taken over the same way.
TEST_F(CodecDevModeTest, TheSpoolersOlderDevModeIsTakenOverThroughTheCurrentForm) {
    const Bytes older = olderDevMode(defaults(), false);
    ASSERT_TRUE(QVEng_SetPrinterDevMode(printer.handle(), older.data(), older.size()));
    GDevModeNT dm = make();
    EXPECT_TRUE(dm.acceptedFromPrinter());
    expectCompleteOlderSettings(dm.settings(), false);
}

// The source: 15 (the form source) only while some tray holds a form; any
// other source only while none does, and when the printer has or knows it.
// The model's database assigns nothing.
TEST_F(DevModeTest, TheFormSourceIsValidOnlyWhileATrayHoldsAForm) {
    const Bytes good = defaults();
    auto* database = dynamic_cast<GFormToTrayDatabase*>(framework::findSetting(device.printerConfiguration(), 510));
    ASSERT_NE(database, nullptr);
    ASSERT_EQ(database->hasAssignments(), 0);
    const struct { bool assigned; uint16_t source; uint32_t errors; } cases[] = {
        {false, 1, 0}, {false, 7, 0}, {false, 15, kErrorSource}, {false, 999, kErrorSource},
        {true, 15, 0}, {true, 1, kErrorSource}, {true, 7, kErrorSource}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << (c.assigned ? " with Letter in tray 1" : ""));
        database->clear();
        if (c.assigned) {
            ASSERT_TRUE(database->assign(1, 1, framework::kDefaultTrayCode));
        }
        Bytes b = good;
        runtime::putLittleEndian32(b.data() + kFields, kFieldDefaultSource);
        runtime::putLittleEndian16(b.data() + kDefaultSource, c.source);
        GDevModeNT dm = make();
        uint32_t errors = 0;
        EXPECT_EQ(dm.validate(GDevModeView(b.data(), b.size()), 1, errors), c.errors ? 0 : 1);
        EXPECT_EQ(errors, c.errors);
    }
    database->clear();
}

// Settings whose packed form passes the blob's 902 bytes: no blob, refresh
// answers 0, and the public fields are written all the same.
TEST_F(DevModeTest, SettingsTooLargeForTheDevModeLeaveNoBlob) {
    auto withoutKeptGroups = [&] {
        GAttributeComposite* s = device.buildDefaultSettings();
        for (uint32_t kept : {283u, 365u, 366u, 368u})
            while (GObject* g = s ? s->removeById(kept) : nullptr) framework::releaseObject(g);
        return s;
    };
    GAttributeComposite* s = withoutKeptGroups();
    ASSERT_NE(s, nullptr);
    setIn(s, 291, 4);
    // Text that packs badly: letters and digits drawn at random.
    std::mt19937 random(1172);
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string noise(1400, ' ');
    for (char& c : noise) c = kAlphabet[random() % 64];
    s->insert(new GStringAttribute(noise.c_str(), 9999));
    GDevModeNT dm = make();
    EXPECT_EQ(dm.refresh(s), 0);
    framework::releaseObject(s);
    EXPECT_EQ(runtime::getLittleEndian16(dm.buffer() + kPublicSize + kBlobLength), 0);
    const Bytes b(dm.buffer(), dm.buffer() + dm.size());
    EXPECT_TRUE(std::all_of(b.begin() + kPublicSize + kBlob, b.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(dm.publicField(kCopies), 4) << "the public fields stay written";
    EXPECT_NE(runtime::getLittleEndian32(b.data() + kFields) & kFieldCopies, 0u);
    EXPECT_EQ(dm.decodeSettingsBlob(GDevModeView(b.data(), b.size()), 0), nullptr);
    // The same settings without the text fit.
    GAttributeComposite* small = withoutKeptGroups();
    EXPECT_EQ(dm.refresh(small), 1);
    framework::releaseObject(small);
}

}  // namespace

namespace {

struct ListedForm {
    int count;
    int16_t paperId;
    std::u16string name;
};

// Keeps what the listing reports; stops after `limit` forms (0: never).
struct FormLog {
    std::vector<ListedForm> forms;
    int limit = 0;
    static int take(int count, int16_t paperId, const RWWString& name, void* data) {
        auto* log = static_cast<FormLog*>(data);
        log->forms.push_back(ListedForm{count, paperId, name.str()});
        return log->limit && count >= log->limit ? 0 : 1;
    }
};

// The spooler forms that fit are listed, each with its running count, paper
// id and name; a form-to-tray database narrows them only while it assigns
// forms (every model carries an empty one); the walk stops when the
// callback answers other than 1.
TEST_F(DevModeTest, TheFormListingFollowsTheTraysAssignments) {
    GAttributeComposite* s = device.buildDefaultSettings();
    ASSERT_NE(s, nullptr);
    while (GObject* g = s->removeById(510)) framework::releaseObject(g);
    FormLog all;
    const int fitting = device.enumerateForms(&FormLog::take, &all, 1, s);
    ASSERT_EQ(fitting, 11) << "the model's forms between its custom bounds";
    ASSERT_EQ(all.forms.size(), 11u);
    for (std::size_t i = 0; i < all.forms.size(); ++i) EXPECT_EQ(all.forms[i].count, static_cast<int>(i) + 1);
    EXPECT_EQ(all.forms[0].paperId, 1);
    EXPECT_EQ(all.forms[0].name, u"Letter");
    const int custom = device.enumerateCustomForms(nullptr, nullptr, 1, s);
    EXPECT_GT(custom, 0);

    auto* database = new GFormToTrayDatabase(510);
    s->insert(database);
    const struct { const char* what; int16_t tray, form; int listed; } cases[] = {
        {"an empty database", 0, 0, 11},
        {"Letter in tray 1", 1, 1, 1},
        {"a form no spooler form gives", 1, 30000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        database->clear();
        if (c.tray) {
            ASSERT_TRUE(database->assign(c.tray, c.form, framework::kDefaultTrayCode));
        }
        FormLog log;
        EXPECT_EQ(device.enumerateForms(&FormLog::take, &log, 1, s), c.listed);
        ASSERT_EQ(log.forms.size(), static_cast<std::size_t>(c.listed));
        if (c.listed == 1) {
            EXPECT_EQ(log.forms[0].paperId, 1);
            EXPECT_EQ(log.forms[0].name, u"Letter");
            EXPECT_EQ(log.forms[0].count, 1);
        }
        // The custom listing never asks the database.
        EXPECT_EQ(device.enumerateCustomForms(nullptr, nullptr, 1, s), custom);
    }
    database->clear();
    FormLog three;
    three.limit = 3;
    EXPECT_EQ(device.enumerateForms(&FormLog::take, &three, 1, s), 3) << "the walk stops at the callback's word";
    EXPECT_EQ(three.forms.size(), 3u);
    framework::releaseObject(s);
}

}  // namespace
