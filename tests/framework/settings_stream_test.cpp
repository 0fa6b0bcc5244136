// Settings trees and value objects through the object stream: a mixed tree
// of every node kind on the file carrier and both virtual streams, and
// crafted streams that must be refused without harm.
#include "framework/association_list.h"
#include "framework/attribute_composite.h"
#include "framework/binary_data.h"
#include "framework/enum_attribute.h"
#include "framework/persistable_long.h"
#include "framework/persistent_association.h"
#include "framework/persistent_composite.h"
#include "framework/pmd_version_info.h"
#include "framework/range_attribute.h"
#include "framework/selection_string.h"
#include "framework/stored_values.h"
#include "framework/string_attribute.h"
#include "framework/value32_attribute.h"
#include "framework/value_attribute.h"
#include "settings_test_support.h"

#include <memory>

using namespace settingstest;
namespace stored = framework::stored;

namespace {

class SettingsStreamTest : public SettingsTest {};

// --- A settings tree with every node kind ---

struct MixedTree {
    // The only owner in this struct: the two raw pointers below borrow nodes already inserted in
    // this tree, so they are valid only while root lives.
    std::unique_ptr<GAttributeComposite> root;
    GValueAttribute* shared = nullptr;
    GEnumAttribute* paper = nullptr;
};

// Builds seven direct children, at indexes 0 to 6 in the order inserted. The tests depend on that
// order: the shared value is the sixth insert, hence at(5), and the nested composite comes after
// it. Ids 10 to 18 are distinct among the larger nodes, so each can be looked up by id, while the
// choices inside the enumerations reuse small ids.
MixedTree makeMixedTree() {
    MixedTree t;
    t.root = std::make_unique<GAttributeComposite>(1u);
    auto* disabled = new GValueAttribute(-5, 10u);
    disabled->disable();
    t.root->insert(disabled);
    // The top bit is set, so a reader that went through a signed or narrower type would not give
    // back the same unsigned value.
    t.root->insert(new GValue32Attribute(0xDEADBEEFu, 11u));
    // Quotes, braces, a newline, a backslash and a byte beyond ASCII: a carrier that took any of
    // them for syntax, or cut the text short, would fail the value comparison.
    t.root->insert(new GStringAttribute("Letter \"quoted\" {braces}\n\\ \xFF", 12u));
    // The value 35 lies on the grid of step 5 counted from -10, since -10 + 9 * 5 = 35, so
    // restoring has no reason to round it.
    t.root->insert(new GRangeAttribute(-10, 100, 5, 35, 13u));
    t.paper = new GEnumAttribute(14u);
    t.paper->insert(new GStringAttribute("A4", 1u));
    t.paper->insert(new GStringAttribute("Letter", 2u));
    t.paper->insert(new GStringAttribute("Legal", 3u));
    // One step moves the selection from "A4" to "Letter", which is why the round trip looks for
    // at(1). A selection other than the first choice also tells a restored selection from a
    // fallback to the first one.
    t.paper->selectNext();
    t.root->insert(t.paper);
    t.shared = new GValueAttribute(1, 16u);
    t.root->insert(t.shared);
    auto* nested = new GAttributeComposite(15u);
    // The same instance now has two holders, the root and this composite. On saving, the second
    // meeting becomes a back reference, and the reader has to join both places to one object
    // again.
    nested->insert(t.shared);
    auto* ranges = new GEnumAttribute(17u);
    ranges->insert(new GRangeAttribute(0, 1, 1, 0, 1u));
    nested->insert(ranges);
    nested->insert(new GEnumAttribute(18u));  // no choices
    nested->disableAll();
    t.root->insert(nested);
    return t;
}

// --- Writers of crafted records. Each writes the stored form of a real
// class under that class's id, with whatever children, counts and
// selections a test wants; the reader then makes the real class.

class ForgedComposite : public GObject {
public:
    // `self` in the children stands for the forged object itself (a back
    // reference to the record still being read).
    static inline const RWCollectable* const self = reinterpret_cast<const RWCollectable*>(uintptr_t(1));

    // The children are borrowed, not inserted: they stay out of the GObject's own contents and
    // must outlive each save. That lets a test pass stack objects, list one child twice or build
    // cycles.
    explicit ForgedComposite(RWCollectableId tag, std::vector<const RWCollectable*> children = {})
        : tag(tag), children(std::move(children)) {}
    // The stream takes the class id from here, so the record is labelled with the forged class and
    // its real reader gets to parse what save() wrote.
    RWCollectableId isA() const override { return tag; }
    void saveGuts(RWFile& f) const override { save(f); }
    void saveGuts(RWvostream& s) const override { save(s); }

    RWCollectableId tag;
    std::vector<const RWCollectable*> children;
    // Signed and 64 bits wide so that -1 can mean "use the real number" while the full unsigned
    // 32-bit range, 0xFFFFFFFF included, can still be forged.
    int64_t count = -1;  // the stored count; -1: the number of children
    // The enumeration's part.
    bool enumPart = false;
    // Borrowed like the children, and written only when enumPart is set. Null is stored as a nil
    // reference, and self works here too.
    const RWCollectable* selection = nullptr;
    uint16_t choiceClass = 0;

private:
    bool isEnableable() const {
        return tag == classid::GAttributeComposite || tag == classid::GEnumAttribute;
    }
    // One template serves both saveGuts overloads, so a forged record has the same fields in the
    // same order on each carrier. That order is the reader's: root part, enabled part, count and
    // children, then whatever the class adds at the end. A field moved or missing would make the
    // reader fail for a reason other than the one under test.
    template <class Out>
    void save(Out& out) const {
        GObject::saveGuts(out);
        // Attribute composites and enumerations carry a version and an enabled flag ahead of the
        // composite part; the persistent composite and the association list go straight to the
        // count.
        if (isEnableable()) {
            stored::putVersion(out, 1);
            stored::putI32(out, 1);
        }
        stored::putVersion(out, 1);
        stored::putU32(out, count >= 0 ? static_cast<uint32_t>(count) : static_cast<uint32_t>(children.size()));
        // The self marker is the address 1, which must never be dereferenced, so it is swapped for
        // this before the stream sees it. The forged object is already being written at that
        // point, so it goes out as a back reference and not as an endless recursion.
        for (const RWCollectable* child : children) recursiveSaveOn(out, child == self ? this : child);
        if (tag == classid::MAssociationList) stored::putVersion(out, 1);
        if (enumPart) {
            stored::putVersion(out, 1);
            // A selection that was already saved as a child becomes a back reference to that
            // choice; one not yet met in the stream is written here as a full record.
            recursiveSaveOn(out, selection == self ? this : selection);
            stored::putU16(out, choiceClass);
        }
    }
};

// A record of any class: the root part, then the given 16- and 32-bit words.
class ForgedRecord : public GObject {
public:
    // A width of 2 writes 16 bits; any other width writes 32, so the tests use 2 and 4.
    struct Word {
        unsigned bytes;
        uint32_t value;
    };
    ForgedRecord(RWCollectableId tag, std::vector<Word> words) : tag(tag), words(std::move(words)) {}
    RWCollectableId isA() const override { return tag; }
    void saveGuts(RWFile& f) const override { save(f); }
    void saveGuts(RWvostream& s) const override { save(s); }

    RWCollectableId tag;
    std::vector<Word> words;

private:
    template <class Out>
    void save(Out& out) const {
        GObject::saveGuts(out);
        for (const Word& w : words) {
            if (w.bytes == 2) stored::putU16(out, static_cast<uint16_t>(w.value));
            else stored::putU32(out, w.value);
        }
    }
};

}  // namespace

TEST_F(SettingsStreamTest, MixedSettingsTreeRoundTripsOnEveryCarrier) {
    MixedTree tree = makeMixedTree();
    StreamBench bench;
    // The bytes are saved and restored on the same carrier, and the exact size is compared only
    // for the file, the carrier that recursiveStoreSize is held to here.
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        const Bytes bytes = bench.save(c, tree.root.get());
        if (c == Carrier::file) {
            EXPECT_EQ(bytes.size(), recursiveStoreSize(tree.root.get()));
        }
        // Starts as the opposite of the expected result, so the check passes only if restore
        // really reports success.
        bool good = false;
        std::unique_ptr<GAttributeComposite> back(
            dynamic_cast<GAttributeComposite*>(bench.restore(c, bytes, &good)));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(good);
        EXPECT_TRUE(back->equals(*tree.root));
        EXPECT_TRUE(tree.root->equals(*back));
        // Seven children came back, so the expected 64 shows that the restored capacity is not cut
        // down to the stored count.
        EXPECT_EQ(back->capacity(), 64u);

        // Every field, flag and shared reference came back.
        auto* disabled = static_cast<GValueAttribute*>(back->findById(10));
        ASSERT_NE(disabled, nullptr);
        EXPECT_EQ(disabled->enabledFlag(), 0);
        auto* wide = dynamic_cast<GValue32Attribute*>(back->findById(11));
        ASSERT_NE(wide, nullptr);
        EXPECT_EQ(wide->value(), 0xDEADBEEFu);
        auto* text = dynamic_cast<GStringAttribute*>(back->findById(12));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->value(), static_cast<GStringAttribute*>(tree.root->findById(12))->value());
        auto* range = dynamic_cast<GRangeAttribute*>(back->findById(13));
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(range->value(), 35);
        EXPECT_EQ(range->step(), 5);
        auto* paper = dynamic_cast<GEnumAttribute*>(back->findById(14));
        ASSERT_NE(paper, nullptr);
        // Compares addresses, not contents: an equal copy of "Letter" restored beside the list of
        // choices would fail.
        EXPECT_EQ(paper->selection(), paper->at(1)) << "the selection is the restored choice itself";
        EXPECT_EQ(paper->choiceClass(), classid::GStringAttribute);
        auto* nested = dynamic_cast<GAttributeComposite*>(back->findById(15));
        ASSERT_NE(nested, nullptr);
        EXPECT_EQ(nested->enabledFlag(), 0);
        EXPECT_EQ(nested->at(0), back->at(5)) << "a shared attribute restores as one instance";
        // Two composites hold this attribute and the expected count is 1, so the count stands for
        // holders beyond the first. A wrong count would upset the release of the shared object
        // when the tree is destroyed.
        EXPECT_EQ(back->at(5)->referenceCount(), 1);
        // This enumeration sits inside the nested composite, so finding it from the root also
        // shows that the search by id goes down into children.
        auto* empty = dynamic_cast<GEnumAttribute*>(back->findById(18));
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->selection(), nullptr);
    }
}

TEST_F(SettingsStreamTest, PersistentCompositeOfEveryFrameworkValueRoundTrips) {
    MixedTree tree = makeMixedTree();
    MPersistentComposite root(200u);
    // A copy is inserted because tree.root still owns the original; inserting the original itself
    // would give it two independent owners.
    root.insert(tree.root->copy());
    auto* list = new MAssociationList(533u);
    list->insert(new MPersistentAssociation(new GValueAttribute(40, 0u), new GValueAttribute(3, 0u)));
    list->insert(new MPersistentAssociation(new GValueAttribute(41, 0u), new GSelectionString("*t%dJ", 4, 0u)));
    root.insert(list);
    static const uint8_t blob[] = {0, 1, 2, 0x7B, 0x7D, 0xFF};
    root.insert(new GBinaryData(blob, sizeof blob, false, 3u));
    root.insert(new GPersistableLong(-77));
    // Above the signed 32-bit maximum: read back as signed it would be -2.
    root.insert(new GPersistableULong(0xFFFFFFFEu));
    auto* info = new GPMDVersionInfo(0x00010002, 0x00030004, 2, 9u);
    info->appendString("one");
    info->appendString("two");
    root.insert(info);
    // The null first half has to survive as null, next to a second half that is present.
    root.insert(new MPersistentAssociation(nullptr, new GStringAttribute("lonely", 0u), 4u));

    StreamBench bench;
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        std::unique_ptr<MPersistentComposite> back(bench.roundTrip<MPersistentComposite>(c, &root));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->equals(root));
        ASSERT_EQ(back->entries(), root.entries());
        // Checks the concrete class at each index as well, in case equals() accepts objects of
        // different classes. The entry counts are asserted first, which keeps at(i) in range for
        // both trees.
        for (uint32_t i = 0; i < root.entries(); ++i) EXPECT_EQ(back->at(i)->isA(), root.at(i)->isA()) << i;
    }
    EXPECT_EQ(bench.save(Carrier::file, &root).size(), recursiveStoreSize(&root));
}

TEST_F(SettingsStreamTest, SelfContainingCompositesAreRefused) {
    GValueAttribute value(1, 1u);
    // The association list gets an association as its proper child, the other three a plain value,
    // so that the self reference is the only bad entry in each record.
    MPersistentAssociation association(new GValueAttribute(1, 0u), new GValueAttribute(2, 0u));
    struct Case {
        RWCollectableId tag;
        const RWCollectable* child;
    };
    const Case cases[] = {
        {classid::MPersistentComposite, &value},
        {classid::GAttributeComposite, &value},
        {classid::GEnumAttribute, &value},
        {classid::MAssociationList, &association},
    };
    StreamBench bench;
    for (const Case& k : cases) {
        for (Carrier c : kCarriers) {
            SCOPED_TRACE(std::string(carrierName(c)) + " " + std::to_string(k.tag));
            ForgedComposite forged(k.tag, {k.child, ForgedComposite::self});
            forged.enumPart = k.tag == classid::GEnumAttribute;
            ReportWatch watch;
            std::unique_ptr<RWCollectable> back(bench.restore(c, bench.save(c, &forged)));
            auto* composite = dynamic_cast<GObject*>(back.get());
            ASSERT_NE(composite, nullptr);
            EXPECT_EQ(composite->entries(), 1u) << "the reference to itself is left out";
            // A composite that contained itself could return itself as a match from this search,
            // or never finish it.
            EXPECT_NE(composite->findEqual(*composite), composite);
            EXPECT_TRUE(watch.saw(RWErrorKind::badReference));
        }
    }

    // An ancestor named from inside a child composite.
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        ForgedComposite outer(classid::GAttributeComposite);
        // Names outer directly, since self would resolve to inner, the object doing the saving.
        // Outer has to exist first to have an address, so its children are filled in afterwards.
        ForgedComposite inner(classid::GAttributeComposite, {&value, &outer});
        outer.children = {&inner};
        std::unique_ptr<GAttributeComposite> back(
            dynamic_cast<GAttributeComposite*>(bench.restore(c, bench.save(c, &outer))));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->entries(), 1u);
        EXPECT_EQ(back->at(0)->entries(), 1u);
        // The outer composite, the inner one and the value make 3; the dropped back reference adds
        // nothing.
        EXPECT_EQ(back->totalEntries(), 3u);
    }
}

TEST_F(SettingsStreamTest, EnumerationKeepsOnlyASelectionAmongItsChoices) {
    GValueAttribute first(1, 1u), second(2, 2u), outsider(9, 9u);
    GStringAttribute stranger("s", 3u);
    StreamBench bench;
    struct Case {
        const char* name;
        const RWCollectable* selection;
        std::vector<const RWCollectable*> choices;
        uint16_t choiceClass;
        uint32_t wantEntries;
        uint32_t wantSelectedId;
    };
    // A stored selection is kept only if it is one of the choices; otherwise the first choice, id
    // 1, takes its place. In the last row the string is dropped from the choices, leaving 2 of 3,
    // and the selection that named it falls back as well. The row with the wrong stored class
    // keeps its selection, id 2, and the class is expected to follow the choices.
    const Case cases[] = {
        {"a choice", &second, {&first, &second}, classid::GValueAttribute, 2, 2},
        {"a fresh object", &outsider, {&first, &second}, classid::GValueAttribute, 2, 1},
        {"nil with choices", nullptr, {&first, &second}, classid::GValueAttribute, 2, 1},
        {"a wrong stored class", &second, {&first, &second}, classid::GStringAttribute, 2, 2},
        {"choices of mixed classes", &stranger, {&first, &stranger, &second}, classid::GValueAttribute, 2, 1},
    };
    for (const Case& k : cases) {
        for (Carrier c : kCarriers) {
            SCOPED_TRACE(std::string(k.name) + " on " + carrierName(c));
            ForgedComposite forged(classid::GEnumAttribute, k.choices);
            forged.enumPart = true;
            forged.selection = k.selection;
            forged.choiceClass = k.choiceClass;
            std::unique_ptr<GEnumAttribute> back(dynamic_cast<GEnumAttribute*>(bench.restore(c, bench.save(c, &forged))));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->entries(), k.wantEntries);
            ASSERT_NE(back->selection(), nullptr);
            EXPECT_EQ(back->selection()->id(), k.wantSelectedId);
            EXPECT_EQ(back->selection(), back->findById(k.wantSelectedId)) << "one of its own choices";
            EXPECT_EQ(back->choiceClass(), classid::GValueAttribute);
        }
    }

    // A selection that names an object outside the enumeration, restored
    // earlier in the same stream and held by its parent.
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        ForgedComposite enumeration(classid::GEnumAttribute, {&first, &second});
        enumeration.enumPart = true;
        enumeration.selection = &outsider;
        // The order matters: the outsider is saved first, so the selection inside the enumeration
        // is a back reference. The other way round, its full record would sit inside the
        // enumeration, which the "a fresh object" row already covers.
        ForgedComposite parent(classid::GAttributeComposite, {&outsider, &enumeration});
        std::unique_ptr<GAttributeComposite> back(
            dynamic_cast<GAttributeComposite*>(bench.restore(c, bench.save(c, &parent))));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->entries(), 2u);
        auto* restored = dynamic_cast<GEnumAttribute*>(back->at(1));
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->selection(), restored->at(0));
        EXPECT_EQ(back->at(0)->id(), 9u) << "the outsider stays with its parent";
    }
}

TEST_F(SettingsStreamTest, StrangersInAnAttributeCompositeAreDroppedAndStayDropped) {
    Tracked stranger(5u);
    GValueAttribute value(1, 1u);
    StreamBench bench;
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        // Reset for each carrier, because the expected count of 1 is per restore.
        g_trackedDestroyed = 0;
        // The stranger inside the attribute composite is refused; the
        // persistent composite's later reference to it then reads as null
        // instead of naming a deleted object.
        ForgedComposite attributes(classid::GAttributeComposite, {&stranger, &value, &stranger});
        ForgedComposite root(classid::MPersistentComposite, {&attributes, &stranger});
        ReportWatch watch;
        std::unique_ptr<MPersistentComposite> back(
            dynamic_cast<MPersistentComposite*>(bench.restore(c, bench.save(c, &root))));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->entries(), 1u);
        auto* kept = dynamic_cast<GAttributeComposite*>(back->at(0));
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->entries(), 1u);
        EXPECT_EQ(kept->findById(1), kept->at(0));
        // Checked while the restored tree is still alive, so the one deletion comes from the
        // refusal during reading. The stranger is named three times in the stream but is a single
        // record, so a second deletion would mean it was freed twice.
        EXPECT_EQ(g_trackedDestroyed, 1);
        EXPECT_TRUE(watch.saw(RWErrorKind::wrongClass));
    }
}

TEST_F(SettingsStreamTest, HugeCountsAreRefused) {
    GValueAttribute value(1, 1u);
    ForgedComposite hugeComposite(classid::MPersistentComposite, {&value});
    hugeComposite.count = 0xFFFFFFFF;
    ForgedComposite hugeAttributes(classid::GAttributeComposite, {&value});
    hugeAttributes.count = 0x7FFFFFFF;
    ForgedComposite shortOfChildren(classid::GAttributeComposite, {&value, &value});
    // A modest count, unlike the two above: the record promises 40 children and holds 2, so the
    // failure comes from running out of children and not from the size of the number.
    shortOfChildren.count = 40;
    const ForgedRecord hugeStrings(classid::GPMDVersionInfo,
                                   {{4, 1}, {4, 0}, {4, 0}, {2, 1}, {4, 0}, {4, 0}, {4, 0xFFFFFFFF}});
    // The byte count is 16 short of 2 to the power 32, so adding a header of 16 bytes or more in
    // 32-bit arithmetic would wrap it to a small size.
    const ForgedRecord hugeBytes(classid::GBinaryData, {{4, 1}, {4, 0xFFFFFFF0}, {4, 1}, {4, 0}});
    // The leading words follow the layout of an enabled attribute: version 1, flag 1, then the
    // class's own version 1. The last word is the text length, with no text behind it.
    const ForgedRecord hugeText(classid::GStringAttribute, {{4, 1}, {4, 1}, {4, 1}, {4, 0x7FFFFFFF}});
    struct Case {
        const char* name;
        const RWCollectable* object;
    };
    const Case cases[] = {
        {"composite count", &hugeComposite},   {"attribute count", &hugeAttributes},
        {"children run out", &shortOfChildren}, {"string count", &hugeStrings},
        {"byte count", &hugeBytes},            {"string length", &hugeText},
    };
    StreamBench bench;
    for (const Case& k : cases) {
        for (Carrier c : kCarriers) {
            SCOPED_TRACE(std::string(k.name) + " on " + carrierName(c));
            // Starts as true so that a restore which never set the flag would fail the check
            // below.
            bool good = true;
            std::unique_ptr<RWCollectable> back(bench.restore(c, bench.save(c, k.object), &good));
            EXPECT_EQ(back, nullptr);
            EXPECT_FALSE(good);
        }
    }
}

TEST_F(SettingsStreamTest, DamagedMixedTreesFailCleanly) {
    MixedTree tree = makeMixedTree();
    MPersistentComposite root(2u);
    root.insert(tree.root->copy());
    root.insert(new MPersistentAssociation(new GValueAttribute(1, 0u), new GSelectionString("x", 1, 0u), 3u));
    StreamBench bench;
    for (Carrier c : kCarriers) {
        SCOPED_TRACE(carrierName(c));
        const Bytes bytes = bench.save(c, &root);
        qvtest::expectEveryPrefixFails(bench, c, bytes);
        // Placed after the prefix check, so the file carrier still gets its truncation run.
        if (c == Carrier::file) continue;  // corruption runs over memory only
        // A damaged stream may still restore to something, for instance when only a stored value
        // changed. The callback therefore does not demand failure, only that whatever comes back
        // is a GObject.
        qvtest::forEachDamagedRestore(bench, c, bytes, {0x00, 0xFF, 0x40, 0x3A}, [](RWCollectable& back) {
            EXPECT_NE(dynamic_cast<GObject*>(&back), nullptr);
        });
    }
}
