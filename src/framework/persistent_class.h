// The declare/define pairs of a persistent class.
//
// QV_PERSISTENT / QV_DEFINE_PERSISTENT give the collectable operations that
// every concrete class answers the same way from its class, its base and
// its class id: newSpecies (a default-constructed object), copy (the copy
// constructor), isA, isKindOf (the own id, else the base's answer) and
// createInstance (the class factory's maker). A level of a hierarchy that
// is never made by itself uses QV_KIND / QV_DEFINE_KIND: isA and isKindOf.
//
// QV_STORED_FIELDS / QV_DEFINE_STORED_FIELDS give the carrier operations
// (binaryStoreSize and saveGuts and restoreGuts on both carriers) from two
// functions the class writes once, carrier-neutral: writeOwnFields and
// readOwnFields (framework/fields.h). The generated bodies first store or
// restore the base's part, then the class's own fields, so Base::saveGuts
// keeps meaning "the stored form up to Base", and the stored size is
// counted from the very calls that write, never kept by hand.
//
//     class GFoo : public GBase {
//         QV_PERSISTENT(GFoo)
//         QV_STORED_FIELDS()
//     public:
//         ...
//     };
//
//     QV_DEFINE_PERSISTENT(GFoo, GBase, classid::GFoo)
//     QV_DEFINE_STORED_FIELDS(GFoo, GBase)
//
//     void GFoo::writeOwnFields(GFieldWriter& out) const {
//         out.version(kFooVersion);
//         out.i32(value_);
//     }
//     void GFoo::readOwnFields(GFieldReader& in) {
//         uint32_t version = 0;
//         if (!in.version(version) || version != kFooVersion) return;
//         int32_t value = 0;
//         if (in.i32(value)) value_ = value;
//     }
//
// Each macro leaves the class body in public access.
#pragma once

class GFieldReader;
class GFieldWriter;

#define QV_KIND(Class)                                          \
public:                                                         \
    RWCollectableId isA() const override;                       \
    bool isKindOf(RWCollectableId classId) const override;

#define QV_PERSISTENT(Class)                                    \
    QV_KIND(Class)                                              \
    GObject* newSpecies() const override;                       \
    GObject* copy() const override;                             \
    static RWCollectable* createInstance();

#define QV_STORED_FIELDS()                                      \
public:                                                         \
    uint32_t binaryStoreSize() const override;                  \
    void restoreGuts(RWvistream& stream) override;              \
    void restoreGuts(RWFile& file) override;                    \
    void saveGuts(RWvostream& stream) const override;           \
    void saveGuts(RWFile& file) const override;                 \
                                                                \
protected:                                                      \
    void writeOwnFields(GFieldWriter& out) const;               \
    void readOwnFields(GFieldReader& in);                       \
                                                                \
public:

#define QV_DEFINE_KIND(Class, Base, Id)                                   \
    RWCollectableId Class::isA() const { return (Id); }                   \
    bool Class::isKindOf(RWCollectableId classId) const {                 \
        return classId == (Id) || Base::isKindOf(classId);                \
    }

#define QV_DEFINE_PERSISTENT(Class, Base, Id)                             \
    QV_DEFINE_KIND(Class, Base, Id)                                       \
    GObject* Class::newSpecies() const { return new Class; }              \
    GObject* Class::copy() const { return new Class(*this); }             \
    RWCollectable* Class::createInstance() { return new Class; }

// Needs framework/fields.h where it is expanded.
#define QV_DEFINE_STORED_FIELDS(Class, Base)                              \
    uint32_t Class::binaryStoreSize() const {                             \
        GFieldWriter counter = GFieldWriter::counter();                   \
        writeOwnFields(counter);                                          \
        const uint64_t size = Base::binaryStoreSize() + counter.written(); \
        return size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size); \
    }                                                                     \
    void Class::saveGuts(RWvostream& stream) const {                      \
        Base::saveGuts(stream);                                           \
        GFieldWriter out(stream);                                         \
        writeOwnFields(out);                                              \
    }                                                                     \
    void Class::saveGuts(RWFile& file) const {                            \
        Base::saveGuts(file);                                             \
        GFieldWriter out(file);                                           \
        writeOwnFields(out);                                              \
    }                                                                     \
    void Class::restoreGuts(RWvistream& stream) {                         \
        Base::restoreGuts(stream);                                        \
        GFieldReader in(stream);                                          \
        readOwnFields(in);                                                \
    }                                                                     \
    void Class::restoreGuts(RWFile& file) {                               \
        Base::restoreGuts(file);                                          \
        GFieldReader in(file);                                            \
        readOwnFields(in);                                                \
    }
