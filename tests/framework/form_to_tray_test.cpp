// Form-to-tray associations and the form-to-tray database.
#include <memory>
#include <vector>

#include "framework/attribute_composite.h"
#include "framework/form_to_tray_association.h"
#include "framework/form_to_tray_database.h"
#include "framework/string_attribute.h"
#include "framework/value_attribute.h"
#include "paper_test_support.h"

using namespace papertest;
using framework::kDefaultTrayCode;
using framework::kDefaultTrayForm;

namespace {

class FormToTrayTest : public settingstest::SettingsTest {};

// A nested record on the file carrier: the class id, then the object's data.
void putRecord(Bytes& out, StreamBench& bench, const RWCollectable& object) {
    putLE(out, object.isA(), 2);
    const Bytes guts = bench.gutsOnFile(object);
    out.insert(out.end(), guts.begin(), guts.end());
}

// The data of a composite as a top-level save writes them (its children's
// records numbered from 1): the save without the magic and the class id.
Bytes compositeGuts(StreamBench& bench, const GAttributeComposite& composite) {
    const Bytes saved = bench.save(Carrier::file, &composite);
    // The 6 bytes are 4 of magic and 2 of class id. The save has to have succeeded, since with a
    // shorter result begin() + 6 would lie past the end.
    return Bytes(saved.begin() + 6, saved.end());
}

// Trays 3 (defaults), 1 (form 9, code 100), 2 (form 9, code 200), 4 (form 5,
// code 100), in that order.
void fill(GFormToTrayDatabase& database) {
    // The order matters to the tests: searches return the first match, and tray 3, which holds
    // nothing but defaults, stands first to show that a search for an assignment passes over it.
    database.assign(3, kDefaultTrayForm, kDefaultTrayCode);
    database.assign(1, 9, 100);
    database.assign(2, 9, 200);
    database.assign(4, 5, 100);
}

std::vector<int16_t> traysOf(const GFormToTrayDatabase& database) {
    std::vector<int16_t> trays;
    database.trayIds(trays);
    return trays;
}

}  // namespace

TEST_F(FormToTrayTest, AssociationValuesOrderAndEquality) {
    const GFormToTrayAssociation a(1, 9, 100);  // tray, form, code
    EXPECT_EQ(a.tray(), 1);
    EXPECT_EQ(a.form(), 9);
    EXPECT_EQ(a.code(), 100);
    ASSERT_NE(a.formAttribute(), nullptr);
    EXPECT_EQ(a.formAttribute()->id(), 0u);
    EXPECT_EQ(a.formAttribute()->value(), 9);
    EXPECT_EQ(a.trayAttribute()->value(), 1);
    EXPECT_EQ(a.codeAttribute()->value(), 100);

    const GFormToTrayAssociation zero;
    EXPECT_EQ(zero.tray(), 0);
    EXPECT_EQ(zero.form(), 0);
    EXPECT_EQ(zero.code(), 0);

    EXPECT_TRUE(a.equals(GFormToTrayAssociation(1, 9, 100)));
    EXPECT_FALSE(a.equals(GFormToTrayAssociation(9, 1, 100)));
    EXPECT_FALSE(a.equals(GFormToTrayAssociation(1, 9, 101)));
    EXPECT_FALSE(a.equals(GValueAttribute(9, 0u)));

    const GFormToTrayAssociation copy(a);
    EXPECT_TRUE(copy.equals(a));
    EXPECT_NE(copy.formAttribute(), a.formAttribute()) << "a copy has attributes of its own";
    GFormToTrayAssociation assigned;
    assigned = a;
    EXPECT_TRUE(assigned.equals(a));

    GFormToTrayAssociation dispatched(1, 2, 3);
    MediaPeripheral peripheral;
    EXPECT_EQ(dispatched.accept(peripheral), 1);
    EXPECT_TRUE(peripheral.calls.empty()) << "no handler is called";
    for (RWCollectableId kind : {classid::GFormToTrayAssociation, classid::GEnableable, classid::GObject})
        EXPECT_TRUE(a.isKindOf(kind));
}

TEST_F(FormToTrayTest, AssociationStoresFormTrayCodeAsRecords) {
    const GFormToTrayAssociation a(1, 9, 100);
    StreamBench bench;
    Bytes expected;
    putLE(expected, 0x8888, 4);
    putLE(expected, classid::GFormToTrayAssociation, 2);
    putEnableablePart(expected, 0, a.serialNumber());
    putLE(expected, 1, 4);
    // The stored order is form, tray, code, though the constructor takes tray, form, code. Each is
    // a full record with its own class id, because the values are attribute objects and not plain
    // numbers.
    putRecord(expected, bench, *a.formAttribute());
    putRecord(expected, bench, *a.trayAttribute());
    putRecord(expected, bench, *a.codeAttribute());
    EXPECT_EQ(bench.save(Carrier::file, &a), expected);
    // To match a whole save, the size has to take in the three nested attributes and the 6 bytes
    // of magic and class id ahead of the data.
    EXPECT_EQ(recursiveStoreSize(&a), expected.size());
    expectRoundTrip(a);
    expectDamageFailsCleanly(a);
}

TEST_F(FormToTrayTest, AssociationRefusesForeignRecords) {
    StreamBench bench;
    const GValueAttribute form(9, 0u), code(100, 0u);
    // This puts a record of the wrong class in the tray's place. The association needs a value
    // attribute there, so the whole restore gives null rather than an association with a gap.
    const GStringAttribute tray("1", 0u);
    Bytes bytes;
    putLE(bytes, 0x8888, 4);
    putLE(bytes, classid::GFormToTrayAssociation, 2);
    putEnableablePart(bytes, 0, 1);
    putLE(bytes, 1, 4);
    putRecord(bytes, bench, form);
    putRecord(bytes, bench, tray);
    putRecord(bytes, bench, code);
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes));
    EXPECT_EQ(back, nullptr);

    // A nil record in place of an attribute is refused too.
    Bytes nil;
    putLE(nil, 0x8888, 4);
    putLE(nil, classid::GFormToTrayAssociation, 2);
    putEnableablePart(nil, 0, 1);
    putLE(nil, 1, 4);
    putRecord(nil, bench, form);
    // 0xFFFF stands where a class id would and marks a reference by object number; number 0 means
    // nil.
    putLE(nil, 0xFFFF, 2);
    putLE(nil, 0, 4);
    putRecord(nil, bench, code);
    back.reset(bench.restore(Carrier::file, nil));
    EXPECT_EQ(back, nullptr);

    // The same record named twice: the association keeps values of its own.
    Bytes shared;
    putLE(shared, 0x8888, 4);
    putLE(shared, classid::GFormToTrayAssociation, 2);
    putEnableablePart(shared, 0, 1);
    putLE(shared, 1, 4);
    putRecord(shared, bench, form);  // object 2
    // The same marker with a number other than 0 points back to an object already read. The
    // association counts as 1 and the form as 2, so the tray is taken from the form's record and
    // also comes out as 9.
    putLE(shared, 0xFFFF, 2);
    putLE(shared, 2, 4);
    putRecord(shared, bench, code);
    back.reset(bench.restore(Carrier::file, shared));
    auto* restored = dynamic_cast<GFormToTrayAssociation*>(back.get());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->form(), 9);
    EXPECT_EQ(restored->tray(), 9);
    EXPECT_NE(restored->formAttribute(), restored->trayAttribute());

    // Version 2: the association keeps its values.
    Bytes later;
    putLE(later, 0x8888, 4);
    putLE(later, classid::GFormToTrayAssociation, 2);
    putEnableablePart(later, 4, 1);
    putLE(later, 2, 4);
    back.reset(bench.restore(Carrier::file, later));
    restored = dynamic_cast<GFormToTrayAssociation*>(back.get());
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->id(), 4u);
    // No values follow the version word, so the code is the 0 of a new association, while id 4
    // came from the base part ahead of it.
    EXPECT_EQ(restored->code(), 0);
}

TEST_F(FormToTrayTest, DatabaseDefaults) {
    GFormToTrayDatabase database(90u);
    EXPECT_EQ(database.defaultForm(), 0);
    EXPECT_EQ(database.defaultCode(), 11913);
    // A tray without an association answers with the defaults, so these two calls can't tell it
    // from a tray set to them; findByTray, which gives null, and hasTray can.
    EXPECT_EQ(database.formForTray(5), 0);
    EXPECT_EQ(database.codeForTray(5), 11913);
    EXPECT_EQ(database.firstAssignedForm(), 0);
    EXPECT_EQ(database.firstAssignedCode(), 11913);
    EXPECT_EQ(database.hasAssignments(), 0);
    EXPECT_EQ(database.findByTray(5), nullptr);

    // Associations holding only the defaults are no assignments.
    database.assign(1, 0, 11913);
    database.resetTray(2);
    EXPECT_EQ(database.associations().entries(), 2u);
    EXPECT_EQ(database.hasAssignments(), 0);
    EXPECT_EQ(database.firstAssignedForm(), 0);
    database.assign(3, 9, 11913);
    EXPECT_EQ(database.hasAssignments(), 1);
    // The earlier association of tray 3 is replaced, so form 9 is gone and the code 11914, one off
    // the default, is all that makes this an assignment.
    database.assign(3, 0, 11914);
    EXPECT_EQ(database.hasAssignments(), 1) << "a code of its own is an assignment too";

    for (RWCollectableId kind : {classid::GFormToTrayDatabase, classid::GEnableable, classid::GObject})
        EXPECT_TRUE(database.isKindOf(kind));
    MediaPeripheral peripheral;
    EXPECT_EQ(database.accept(peripheral), 1);
    EXPECT_TRUE(peripheral.calls.empty());
}

TEST_F(FormToTrayTest, DatabaseQueries) {
    GFormToTrayDatabase database;
    fill(database);
    ASSERT_EQ(database.associations().entries(), 4u);

    EXPECT_EQ(database.findByTray(2)->code(), 200);
    EXPECT_EQ(database.findByForm(9)->tray(), 1) << "the first with the form";
    EXPECT_EQ(database.findByCode(100)->tray(), 1);
    EXPECT_EQ(database.findByCode(7), nullptr);
    EXPECT_EQ(database.findByForm(7), nullptr);

    // The queries run while the table is built. The first assigned form and code come from tray 1,
    // since tray 3 holds defaults. containsFormAndCode wants both in one association: 5 and 200
    // are both present, but in trays 4 and 2, so the answer is 0.
    const struct {
        const char* query;
        int actual, expected;
    } rows[] = {
        {"hasTray 4", database.hasTray(4), 1},
        {"hasTray 8", database.hasTray(8), 0},
        {"formForTray 4", database.formForTray(4), 5},
        {"formForTray 8", database.formForTray(8), kDefaultTrayForm},
        {"codeForTray 2", database.codeForTray(2), 200},
        {"codeForTray 8", database.codeForTray(8), kDefaultTrayCode},
        {"codeForForm 9", database.codeForForm(9), 100},
        {"codeForForm 7", database.codeForForm(7), kDefaultTrayCode},
        {"formForCode 200", database.formForCode(200), 9},
        {"formForCode 100", database.formForCode(100), 9},
        {"formForCode 7", database.formForCode(7), kDefaultTrayForm},
        {"firstAssignedForm", database.firstAssignedForm(), 9},
        {"firstAssignedCode", database.firstAssignedCode(), 100},
        {"containsForm 5", database.containsForm(5), 1},
        {"containsForm 6", database.containsForm(6), 0},
        {"containsCode 200", database.containsCode(200), 1},
        {"containsCode 201", database.containsCode(201), 0},
        {"containsFormAndCode 9 200", database.containsFormAndCode(9, 200), 1},
        {"containsFormAndCode 5 200", database.containsFormAndCode(5, 200), 0},
        {"hasAssignments", database.hasAssignments(), 1},
    };
    for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.query;
}

TEST_F(FormToTrayTest, AssignReplacesAndRemovalsDelete) {
    GFormToTrayDatabase database;
    fill(database);
    // assign removes what the tray had and appends a new association, so 3, 1, 2, 4 becomes 3, 2,
    // 4, 1. The list therefore follows the latest assignments, which can also change what a
    // first-match search finds.
    EXPECT_TRUE(database.assign(1, 10, 101));
    EXPECT_EQ(traysOf(database), (std::vector<int16_t>{3, 2, 4, 1})) << "the tray's new association comes last";
    EXPECT_EQ(database.formForTray(1), 10);
    EXPECT_EQ(database.codeForTray(1), 101);

    // Two associations of one tray (as restored data may hold) both go.
    database.associations().insert(new GFormToTrayAssociation(2, 11, 102));
    EXPECT_EQ(traysOf(database), (std::vector<int16_t>{3, 2, 4, 1, 2}));
    // Removal has to go through the whole list and not stop at the first match: 3, 2, 4, 1, 2
    // loses both entries for tray 2 and gains one at the end.
    database.assign(2, 12, 103);
    EXPECT_EQ(traysOf(database), (std::vector<int16_t>{3, 4, 1, 2}));
    EXPECT_EQ(database.formForTray(2), 12);

    // A reset works like an assignment of the defaults: the tray stays in the list, moved to the
    // end, and hasTray still finds it.
    EXPECT_TRUE(database.resetTray(4));
    EXPECT_EQ(traysOf(database), (std::vector<int16_t>{3, 1, 2, 4}));
    EXPECT_EQ(database.formForTray(4), kDefaultTrayForm);
    EXPECT_EQ(database.codeForTray(4), kDefaultTrayCode);
    EXPECT_EQ(database.hasTray(4), 1);

    EXPECT_NE(database.removeTray(1), 0);
    EXPECT_EQ(database.removeTray(1), 0);
    EXPECT_EQ(traysOf(database), (std::vector<int16_t>{3, 2, 4}));

    // An association someone else still holds survives its removal.
    GCountedPtr held(database.findByTray(3));
    // The list gives up its reference and doesn't delete outright: the count goes from 1, for the
    // list and held, to 0, for held alone.
    EXPECT_NE(database.removeTray(3), 0);
    EXPECT_EQ(dynamic_cast<GFormToTrayAssociation*>(held.get())->form(), kDefaultTrayForm);
    EXPECT_EQ(held->referenceCount(), 0);

    database.clear();
    EXPECT_EQ(database.associations().entries(), 0u);
    EXPECT_EQ(database.hasAssignments(), 0);

    // The composite takes only associations.
    database.associations().insert(new GValueAttribute(1, 0u));
    // Even an insert that goes past assign, straight into the composite, is turned away, so the
    // list doesn't take in a plain value.
    EXPECT_EQ(database.associations().entries(), 0u);
}

TEST_F(FormToTrayTest, TrayIdsGrowBySixtyFour) {
    GFormToTrayDatabase database;
    for (int16_t tray = 1; tray <= 65; ++tray) database.assign(tray, tray, tray);
    std::vector<int16_t> ids;
    database.trayIds(ids);
    ASSERT_EQ(ids.size(), 65u);
    // Room grows in steps of 64: the first 64 ids fill one step, and the 65th brings the capacity
    // to 128.
    EXPECT_EQ(ids.capacity(), 128u);
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 65);

    std::vector<int16_t> appended{-1};
    // The capacity check at the end relies on this call bringing the capacity down to 1, which the
    // standard leaves to the library. The next id then forces growth to 1 + 64 = 65, so the step
    // is added to what is there and not rounded to a multiple of 64.
    appended.shrink_to_fit();
    GFormToTrayDatabase small;
    small.assign(7, 0, 0);
    small.trayIds(appended);
    EXPECT_EQ(appended, (std::vector<int16_t>{-1, 7}));
    EXPECT_EQ(appended.capacity(), 65u);
}

TEST_F(FormToTrayTest, DatabaseCopiesCompareAndPersist) {
    GFormToTrayDatabase database(90u);
    fill(database);
    GFormToTrayDatabase copy(database);
    EXPECT_TRUE(copy.equals(database));
    EXPECT_EQ(copy.defaultCode(), kDefaultTrayCode);
    EXPECT_EQ(copy.associations().at(0), database.associations().at(0)) << "copies share the associations";
    // assign puts a new association into the copy's own list and leaves the shared one untouched.
    // Changing a shared association in place would show in both databases.
    copy.assign(1, 1, 1);
    EXPECT_FALSE(copy.equals(database));
    EXPECT_EQ(database.formForTray(1), 9) << "the original keeps its own list";
    GFormToTrayDatabase assigned;
    assigned = database;
    EXPECT_TRUE(assigned.equals(database));
    // Both are empty, so the ids alone make them differ.
    EXPECT_FALSE(GFormToTrayDatabase(91u).equals(GFormToTrayDatabase(90u)));

    StreamBench bench;
    Bytes expected;
    putLE(expected, 0x8888, 4);
    putLE(expected, classid::GFormToTrayDatabase, 2);
    putEnableablePart(expected, 90, database.serialNumber());
    putLE(expected, 1, 4);
    const Bytes composite = compositeGuts(bench, database.associations());
    expected.insert(expected.end(), composite.begin(), composite.end());
    EXPECT_EQ(bench.save(Carrier::file, &database), expected) << "the composite is stored without a record of its own";
    EXPECT_EQ(recursiveStoreSize(&database), expected.size());
    expectRoundTrip(database);
    expectDamageFailsCleanly(database);

    GFormToTrayDatabase empty(1u);
    expectRoundTrip(empty);
}

TEST_F(FormToTrayTest, DatabaseRestoreKeepsOnlyAssociations) {
    StreamBench bench;
    GAttributeComposite foreign;
    foreign.insert(new GValueAttribute(1, 0u));
    // This middle entry is the one that belongs in a database. The foreign ones before and after
    // it show that dropping an entry doesn't stop the reading of the rest.
    foreign.insert(new GFormToTrayAssociation(2, 9, 5));
    foreign.insert(new GStringAttribute("x", 0u));
    Bytes bytes;
    putLE(bytes, 0x8888, 4);
    putLE(bytes, classid::GFormToTrayDatabase, 2);
    putEnableablePart(bytes, 90, 1);
    putLE(bytes, 1, 4);
    const Bytes composite = compositeGuts(bench, foreign);
    bytes.insert(bytes.end(), composite.begin(), composite.end());
    std::unique_ptr<RWCollectable> back(bench.restore(Carrier::file, bytes));
    auto* database = dynamic_cast<GFormToTrayDatabase*>(back.get());
    ASSERT_NE(database, nullptr);
    // Foreign entries are dropped and the restore still succeeds, whereas a single association
    // with a foreign attribute is refused as a whole.
    EXPECT_EQ(traysOf(*database), (std::vector<int16_t>{2}));

    // Version 2 leaves the associations alone.
    Bytes later;
    putLE(later, 0x8888, 4);
    putLE(later, classid::GFormToTrayDatabase, 2);
    putEnableablePart(later, 90, 1);
    putLE(later, 2, 4);
    // This deletes the first database, so the pointer taken from it is dead until the cast below
    // sets it again.
    back.reset(bench.restore(Carrier::file, later));
    database = dynamic_cast<GFormToTrayDatabase*>(back.get());
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->associations().entries(), 0u);
}
