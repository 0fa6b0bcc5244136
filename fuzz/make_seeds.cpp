// Writes the generated seeds of the fuzz targets into a corpus folder:
//
//   qvfuzz_seeds SOURCE_DIR BIN_DIR CORPUS_DIR
//
// object_stream: for every registered class, its default object's stored
// fields on each carrier (the fields way in), and the records of the
// default model's stored objects (its data file's root on the binary
// stream, the settings groups on every carrier). printer_data: the default
// model's values file and one with the plain values the driver reads.
// truetype: the font tests' synthetic fonts (both "loca" forms, the
// vertical substitutions of either kind, cmap formats 4 and 2, a
// collection). on_disk_store: store files with a few and with enough
// objects for a two-level index, and a heap file with an index and freed
// blocks (the first byte chooses the level, as the target reads it).
// type1_outline: small fonts with nested, cyclic and damaged composites.
// tools/fuzz --seeds runs it; the seeds are kept in the tree.
#include "fuzz_target.h"

#include "classlib/bstream.h"
#include "classlib/disktree.h"
#include "classlib/filemgr.h"
#include "classlib/factory.h"
#include "classlib/persist.h"
#include "classlib/pstream.h"
#include "classlib/rwfile.h"
#include "classlib/wstring.h"
#include "engine/testing.h"
#include "framework/object.h"
#include "framework/persistable_long.h"
#include "framework/persistent_composite_on_disk.h"
#include "framework/record.h"
#include "model_builder.h"
#include "model_description.h"
#include "runtime/byte_order.h"
#include "runtime/runtime.h"
#include "support/tt_fixture_font.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

enum Carrier { kFile = 0, kBinary = 1, kPortable = 2 };
constexpr uint8_t kFieldsWay = 4;
const char* const kCarrierNames[] = {"file", "binary", "portable"};

Bytes readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// The bytes `write` puts on the carrier.
template <class WriteFile, class WriteStream>
Bytes onCarrier(Carrier carrier, const fs::path& scratch, WriteFile writeFile, WriteStream writeStream) {
    if (carrier == kFile) {
        // The file carrier takes engine paths: the scratch file is named
        // in a store that is its folder for the while.
        const std::string previous = QVEng_StoreDirectory();
        QVEng_SetStoreDirectory(scratch.parent_path().c_str());
        {
            RWFile file(scratch.filename().c_str(), "wb");
            writeFile(file);
        }
        QVEng_SetStoreDirectory(previous.c_str());
        return readAll(scratch);
    }
    RWMemorySink sink;
    if (carrier == kBinary) {
        RWbostream out(sink);
        writeStream(out);
        out.flush();
    } else {
        RWpostream out(sink);
        writeStream(out);
        out.flush();
    }
    return sink.bytes();
}

Bytes withHeader(std::initializer_list<uint8_t> header, const Bytes& body) {
    Bytes out(header);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

int objectSeeds(const fs::path& source, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path scratch = folder / ".scratch";
    int written = 0;
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        if (!RWClassFactory::isRegistered(static_cast<RWCollectableId>(id))) continue;
        RWCollectable* object = RWClassFactory::create(static_cast<RWCollectableId>(id));
        if (!object) continue;
        for (Carrier carrier : {kFile, kBinary, kPortable}) {
            const Bytes guts = onCarrier(
                carrier, scratch, [&](RWFile& f) { object->saveGuts(f); },
                [&](RWvostream& s) { object->saveGuts(s); });
            char name[64];
            std::snprintf(name, sizeof name, "fields-%04x-%s", static_cast<unsigned>(id), kCarrierNames[carrier]);
            uint8_t classId[2];
            runtime::putLittleEndian16(classId, id);
            written += writeAll(folder / name,
                                withHeader({static_cast<uint8_t>(kFieldsWay | carrier), classId[0], classId[1]}, guts));
        }
        delete object;
    }

    qvmodel::Description description;
    std::string error;
    if (!qvmodel::readDescription((source / "tools/models/pcl5e-600.model").string(), description, error)) {
        std::fprintf(stderr, "qvfuzz_seeds: %s\n", error.c_str());
        return -1;
    }
    qvmodel::BuiltModel model;
    if (!qvmodel::buildModel(description, model, error)) {
        std::fprintf(stderr, "qvfuzz_seeds: %s\n", error.c_str());
        return -1;
    }
    const Bytes root = onCarrier(
        kBinary, scratch, [&](RWFile& f) { recursiveSaveOn(f, model.root); },
        [&](RWvostream& s) { recursiveSaveOn(s, model.root); });
    written += writeAll(folder / "record-data-file-binary", withHeader({kBinary}, root));
    for (const auto& [name, object] : model.values) {
        const std::string ascii(name.begin(), name.end());
        for (Carrier carrier : {kFile, kBinary, kPortable}) {
            const Bytes record = onCarrier(
                carrier, scratch, [&](RWFile& f) { recursiveSaveOn(f, object); },
                [&](RWvostream& s) { recursiveSaveOn(s, object); });
            written += writeAll(folder / ("record-value-" + ascii + "-" + kCarrierNames[carrier]),
                                withHeader({static_cast<uint8_t>(carrier)}, record));
        }
    }
    fs::remove(scratch);
    return written;
}

int printerDataSeeds(const fs::path& bin, const fs::path& folder) {
    fs::create_directories(folder);
    int written = 0;
    const fs::path model = bin / "models/pcl5e-600/printer-data.bin";
    if (fs::exists(model)) written += writeAll(folder / "model-pcl5e-600", readAll(model));

    // Plain values the driver reads, set through the engine.
    const std::string store = qvfuzz::scratchDirectory() + "/seed-store";
    const std::string previous = QVEng_StoreDirectory();
    QVEng_SetStoreDirectory(store.c_str());
    if (QVEng_CreatePrinter("seed")) {
        if (HANDLE printer = QVEng_OpenPrinter("seed")) {
            const DWORD one = 1;
            const char16_t base[] = u"Draft";
            const BYTE chunk[] = {1, 2, 3, 4, 5};
            const DWORD chunks = 1;
            EngSetPrinterData(printer, u"PassThrough", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
            EngSetPrinterData(printer, u"EMFEnable", REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
            EngSetPrinterData(printer, u"Base", REG_SZ, reinterpret_cast<const BYTE*>(base), 10);
            EngSetPrinterData(printer, u"AddedFonts", REG_DWORD, reinterpret_cast<const BYTE*>(&chunks), 4);
            EngSetPrinterData(printer, u"AddedFonts:0", REG_BINARY, chunk, sizeof chunk);
            QVEng_ClosePrinter(printer);
            written += writeAll(folder / "plain-values", readAll(fs::path(store) / "seed/printer-data.bin"));
        }
    }
    QVEng_SetStoreDirectory(previous.c_str());
    return written;
}

int trueTypeSeeds(const fs::path& folder) {
    using namespace fontfixture;
    fs::create_directories(folder);
    const Bytes shortLoca = basicFont().build();
    const Bytes longLoca = basicFont(true).build();
    FontBuilder vertical = basicFont();
    vertical.table("GSUB", gsub({{"vert", {0}}}, {GsubLookup{1, {{1, 7}}}}));
    vertical.table("cmap",
                   cmap({{3, 0, cmapFormat4({{0xF041, 1}})}, {3, 2, cmapFormat2({{0x8140, 2}, {0x41, 1}})}}));
    FontBuilder morphed = basicFont();
    morphed.table("mort", mort({{1, 2}}));
    int written = 0;
    written += writeAll(folder / "basic-short-loca", shortLoca);
    written += writeAll(folder / "basic-long-loca", longLoca);
    written += writeAll(folder / "gsub-vertical-cmap-4-and-2", vertical.build());
    written += writeAll(folder / "mort-vertical", morphed.build());
    written += writeAll(folder / "renamed-long-loca", renamedFont(u"Seed", true).build());
    written += writeAll(folder / "collection-of-two", FontBuilder::collection({shortLoca, longLoca}));
    return written;
}

// type1_outline: fonts whose composites nest, refer to themselves, to
// each other or to a missing glyph, and whose glyph data is cut short.
int type1OutlineSeeds(const fs::path& folder) {
    using namespace fontfixture;
    fs::create_directories(folder);
    auto withGlyphs = [](const std::vector<Bytes>& glyphs) {
        FontBuilder f = basicFont(true);
        auto [glyf, locaTable] = glyphTables(glyphs, true);
        f.table("glyf", glyf);
        f.table("loca", locaTable);
        f.table("maxp", maxp(uint16_t(glyphs.size())));
        return f.build();
    };
    Bytes cut = simpleGlyph(0, 0, 300, 300);
    cut.resize(cut.size() - 3);
    int written = 0;
    written += writeAll(folder / "basic", basicFont().build());
    written += writeAll(folder / "self-reference", withGlyphs({Bytes(), simpleGlyph(0, 0, 100, 100), compositeGlyph({1, 2})}));
    written += writeAll(folder / "mutual-reference", withGlyphs({Bytes(), compositeGlyph({2}), compositeGlyph({1})}));
    written += writeAll(folder / "missing-component", withGlyphs({Bytes(), compositeGlyph({40})}));
    written += writeAll(folder / "cut-glyph", withGlyphs({Bytes(), cut, compositeGlyph({1}, 0x0008)}));
    return written;
}

int onDiskStoreSeeds(const fs::path& folder) {
    fs::create_directories(folder);
    const std::string store = qvfuzz::scratchDirectory() + "/seed-disk";
    fs::create_directories(store);
    const std::string previous = QVEng_StoreDirectory();
    QVEng_SetStoreDirectory(store.c_str());
    int written = 0;
    // Stores of numbers, closed so that their root record is in the file.
    for (const uint32_t count : {5u, 40u}) {
        fs::remove(fs::path(store) / "store.bin");
        {
            MPersistentCompositeOnDisk onDisk(RWWString(u"store.bin"), 0, 0);
            for (uint32_t i = 0; i < count; ++i) {
                auto* number = new GPersistableLong(static_cast<int32_t>(i * 7));
                number->setId(i % 3 == 0 ? i : 0);
                onDisk.insertRef(GObjectPtr(number));
            }
        }
        written += writeAll(folder / ("store-" + std::to_string(count) + "-numbers"),
                            withHeader({0}, readAll(fs::path(store) / "store.bin")));
    }
    // A heap file with an index of two levels and two freed blocks.
    fs::remove(fs::path(store) / "index.bin");
    {
        RWFileManager file("index.bin");
        {
            RWBTreeOnDisk index(file);
            char key[RWBTreeOnDisk::kKeyLength];
            for (uint32_t serial = 0; serial < 30; ++serial) {
                GRecord::keyOf(serial, key);
                index.insertKeyAndValue(key, static_cast<RWBTreeOnDisk::RWoffset>(serial * 16));
            }
        }
        const RWFileManager::RWoffset a = file.allocate(20);
        file.allocate(40);
        const RWFileManager::RWoffset c = file.allocate(60);
        file.deallocate(a);
        file.deallocate(c);
    }
    written += writeAll(folder / "index-30-keys-freed-blocks", withHeader({1}, readAll(fs::path(store) / "index.bin")));
    QVEng_SetStoreDirectory(previous.c_str());
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qvfuzz_seeds SOURCE_DIR BIN_DIR CORPUS_DIR\n");
        return 2;
    }
    qvfuzz::ensureRuntime();
    const fs::path source = argv[1], bin = argv[2], corpus = argv[3];
    const int objects = objectSeeds(source, corpus / "object_stream");
    const int values = printerDataSeeds(bin, corpus / "printer_data");
    const int fonts = trueTypeSeeds(corpus / "truetype");
    const int stores = onDiskStoreSeeds(corpus / "on_disk_store");
    const int outlines = type1OutlineSeeds(corpus / "type1_outline");
    while (runtime::runtimeRunning()) runtime::stopRuntime();
    if (objects < 0 || values < 0) return 1;
    std::printf("object_stream: %d seeds, printer_data: %d seeds, truetype: %d seeds, on_disk_store: %d seeds, "
                "type1_outline: %d seeds\n",
                objects, values, fonts, stores, outlines);
    return 0;
}
