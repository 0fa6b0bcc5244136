// Class ids: the 16-bit numbers that name every persistent class of the
// driver. isA answers them, the class factory creates objects from them and
// object streams store them. Each constant is named after its class.
//
// Unlike the other layers' <layer>_ids.h headers, this one holds the class
// ids of every layer: they form one number space that the factory and the
// object streams share, so they are kept in one table where a clash shows
// at a glance. The framework's other ids are in framework_ids.h.
#pragma once

#include "classlib/collectable.h"

namespace classid {

// Kinds that are never registered with the class factory: abstract bases
// that kind tests (isKindOf) still ask for.
inline constexpr RWCollectableId GColor = 51;
// Both tables draw on one number space, so a new id has to be looked up in each of them. They
// interleave: 753, 754 and 756 here lie between 752 and 757 of the registered classes. Changing a
// number already in use makes streams stored before the change name another class, or none, when
// they are read back.
inline constexpr RWCollectableId GPaint = 151;
inline constexpr RWCollectableId GCommand = 601;
inline constexpr RWCollectableId GGraphic = 602;
inline constexpr RWCollectableId GPointListGraphic = 651;
inline constexpr RWCollectableId GDocumentCommand = 704;
inline constexpr RWCollectableId GStateCommand = 708;
// The constant has the same name as the class ::GObject. Inside this namespace the plain name
// means the number, and after a using-directive for classid a plain GObject at global scope is
// ambiguous and does not compile. Code outside therefore writes classid::GObject for the number.
inline constexpr RWCollectableId GObject = 751;
// GColorSmartAttribute derives from this class but has its own id, 792. Comparing isA with 753
// therefore misses such an object, and a kind test is needed to find it.
inline constexpr RWCollectableId GEnableable = 753;
inline constexpr RWCollectableId GGraphicAttribute = 754;
inline constexpr RWCollectableId GClip = 756;
inline constexpr RWCollectableId GPeripheral = 760;
// 765 lies between the registered 764 and 767, as 760 lies between 759 and 761. A range test on
// the number thus cannot tell whether the factory is able to create a class; that depends on its
// registration.
inline constexpr RWCollectableId GPdlPeripheral = 765;
inline constexpr RWCollectableId GFont = 851;
inline constexpr RWCollectableId GFontImp = 852;
// 860, 863 and 866 have no registration, while GTTFontFileNT (862), GBitmapFontManagerNT (865) and
// GFontMetricsNT (868) have one. Of these six numbers, the factory can turn just the last three
// into objects.
inline constexpr RWCollectableId GTTFontFileImp = 860;
inline constexpr RWCollectableId GBitmapFontManager = 863;
inline constexpr RWCollectableId GFontMetrics = 866;
inline constexpr RWCollectableId GProvider = 952;

// Classes registered with the class factory under their class name. Id 551
// carries two registrations (GBitmap, then GHatchPattern); a lookup by id
// creates a GBitmap.
inline constexpr RWCollectableId GLocaleInfo = 3;
// Apart from GHatchPattern at the end, this table runs in ascending order, which keeps a clash
// easy to see when a new id is put in its numeric place. A gap is not proof of a free number: 601
// and 602 are missing before GPathGraphic (603) because GCommand and GGraphic hold them in the
// table above.
inline constexpr RWCollectableId GBinaryData = 4;
inline constexpr RWCollectableId GRGBColor = 53;
inline constexpr RWCollectableId GGraphicBundle = 101;
inline constexpr RWCollectableId GFillMode = 102;
inline constexpr RWCollectableId GTransformAttribute = 103;
inline constexpr RWCollectableId GColorPaint = 152;
inline constexpr RWCollectableId GRasterPaint = 153;
inline constexpr RWCollectableId GRasterPaintImp = 154;
inline constexpr RWCollectableId GPen = 201;
inline constexpr RWCollectableId GNoPen = 202;
inline constexpr RWCollectableId GDashedPen = 203;
inline constexpr RWCollectableId GBrush = 251;
inline constexpr RWCollectableId GNoBrush = 252;
inline constexpr RWCollectableId GCap = 301;
inline constexpr RWCollectableId GJoint = 351;
inline constexpr RWCollectableId GMiterJoint = 352;
inline constexpr RWCollectableId GRasterOperation = 401;
inline constexpr RWCollectableId GClipToRectangle = 501;
inline constexpr RWCollectableId GClipToPath = 502;
inline constexpr RWCollectableId GClipToPage = 503;
inline constexpr RWCollectableId GClipToSingleRectangle = 504;
// GHatchPattern has this value too, so a test against 551 cannot tell the two classes apart. Which
// class a lookup by id creates follows from the order of the registrations, not from the order of
// the constants here, so GBitmap has to be registered first.
inline constexpr RWCollectableId GBitmap = 551;
inline constexpr RWCollectableId GBitmapImp = 552;
inline constexpr RWCollectableId GPaletteTable = 553;
inline constexpr RWCollectableId GPathGraphic = 603;
inline constexpr RWCollectableId GRasterGraphic = 604;
inline constexpr RWCollectableId GCommandComposite = 605;
inline constexpr RWCollectableId GCommandCompositeOnDisk = 606;
inline constexpr RWCollectableId GGraphicComposite = 607;
inline constexpr RWCollectableId GPassThroughCommand = 608;
inline constexpr RWCollectableId GPreScaledRasterGraphic = 609;
inline constexpr RWCollectableId GDownloadHeaderCommand = 610;
inline constexpr RWCollectableId GPolyBezierGraphic = 653;
inline constexpr RWCollectableId GEllipseGraphic = 655;
inline constexpr RWCollectableId GPolygonGraphic = 657;
inline constexpr RWCollectableId GPolyLineGraphic = 658;
inline constexpr RWCollectableId GRectangleGraphic = 659;
inline constexpr RWCollectableId GPolyBezierToGraphic = 662;
inline constexpr RWCollectableId GPolyLineToGraphic = 663;
inline constexpr RWCollectableId GDocumentStart = 705;
inline constexpr RWCollectableId GDocumentEnd = 706;
inline constexpr RWCollectableId GPageStart = 709;
inline constexpr RWCollectableId GPageEnd = 710;
inline constexpr RWCollectableId GNullCommand = 712;
inline constexpr RWCollectableId GJobAbort = 713;
inline constexpr RWCollectableId GErrorCommand = 714;
inline constexpr RWCollectableId GNoCommand = 715;
inline constexpr RWCollectableId GManualDuplexFirstHalf = 718;
inline constexpr RWCollectableId MPersistentComposite = 752;
inline constexpr RWCollectableId GAttributeComposite = 757;
inline constexpr RWCollectableId GState = 758;
inline constexpr RWCollectableId GConfiguration = 759;
inline constexpr RWCollectableId GPrinter = 761;
inline constexpr RWCollectableId GRangeAttribute = 762;
inline constexpr RWCollectableId GValueAttribute = 763;
inline constexpr RWCollectableId GEnumAttribute = 764;
inline constexpr RWCollectableId GKorval = 767;
inline constexpr RWCollectableId GPostScript = 768;
inline constexpr RWCollectableId GPJL = 769;
inline constexpr RWCollectableId GPeripheralComposite = 770;
inline constexpr RWCollectableId MPersistentAssociation = 771;
inline constexpr RWCollectableId MAssociationList = 772;
inline constexpr RWCollectableId GCountedPtr = 773;
inline constexpr RWCollectableId GDitherMatrix = 774;
inline constexpr RWCollectableId GCustomMediaSize = 775;
inline constexpr RWCollectableId GStringAttribute = 776;
inline constexpr RWCollectableId GPersistableLong = 777;
inline constexpr RWCollectableId GPersistableULong = 778;
inline constexpr RWCollectableId GPeripheralProxy = 779;
inline constexpr RWCollectableId GDynamicLibrary = 780;
inline constexpr RWCollectableId MPersistentCompositeOnDisk = 781;
inline constexpr RWCollectableId MPersistentCompositeOnDiskImp = 782;
inline constexpr RWCollectableId GRecord = 783;
inline constexpr RWCollectableId GRecordProxy = 784;
inline constexpr RWCollectableId GRecordComposite = 785;
inline constexpr RWCollectableId GDisplayString = 786;
inline constexpr RWCollectableId GDisplayStringAttribute = 787;
inline constexpr RWCollectableId GPcl5e = 788;
inline constexpr RWCollectableId GValue32Attribute = 789;
inline constexpr RWCollectableId GHalftone = 790;
inline constexpr RWCollectableId GColorMap = 791;
// This is the class id, shared by all objects of the class. It is separate from the object id
// passed to the constructor, such as 227: sameSettings compares the class id alone, while equals
// asks for the same object id as well.
inline constexpr RWCollectableId GColorSmartAttribute = 792;
inline constexpr RWCollectableId GBookletComposite = 794;
inline constexpr RWCollectableId GOptMediaComposite = 796;
inline constexpr RWCollectableId GTextGraphic = 801;
inline constexpr RWCollectableId GTextString = 802;
inline constexpr RWCollectableId GTextEscapements = 803;
inline constexpr RWCollectableId GTextStringGraphic = 804;
inline constexpr RWCollectableId GDownloadFace = 806;
inline constexpr RWCollectableId GTTFont = 853;
inline constexpr RWCollectableId GTTFontImp = 854;
inline constexpr RWCollectableId GDeviceFontDescription = 855;
inline constexpr RWCollectableId GDeviceFontList = 856;
inline constexpr RWCollectableId GBitmapFont = 857;
inline constexpr RWCollectableId GBitmapFontImp = 858;
inline constexpr RWCollectableId GTTFontFile = 859;
inline constexpr RWCollectableId GTTFontFileNT = 862;
inline constexpr RWCollectableId GBitmapFontManagerNT = 865;
inline constexpr RWCollectableId GFontMetricsNT = 868;
inline constexpr RWCollectableId GGlyphCache = 869;
inline constexpr RWCollectableId GGlyphCacheNode = 870;
inline constexpr RWCollectableId GBitmapGlyphCacheNode = 871;
inline constexpr RWCollectableId GTTTableCache = 872;
inline constexpr RWCollectableId GDeviceFontListComposite = 873;
inline constexpr RWCollectableId GSpoolerProvider = 953;
inline constexpr RWCollectableId GTray = 1001;
inline constexpr RWCollectableId GMedia = 1002;
inline constexpr RWCollectableId GCapabilities = 1003;
inline constexpr RWCollectableId GResourceMapping = 1004;
inline constexpr RWCollectableId GResourceMappingList = 1005;
inline constexpr RWCollectableId GMediaPool = 1006;
inline constexpr RWCollectableId GSelectionString = 1008;
inline constexpr RWCollectableId GBin = 1009;
inline constexpr RWCollectableId GPaperHandlingDevice = 1010;
inline constexpr RWCollectableId GFormToTrayDatabase = 1012;
inline constexpr RWCollectableId GFormToTrayAssociation = 1013;
inline constexpr RWCollectableId GMarginPool = 1014;
inline constexpr RWCollectableId GPMDVersionInfo = 1051;
inline constexpr RWCollectableId GNupFilter = 1101;
inline constexpr RWCollectableId GWatermarkFilter = 1102;
inline constexpr RWCollectableId GFitToSizeFilter = 1103;
inline constexpr RWCollectableId GScalePageFilter = 1104;
inline constexpr RWCollectableId GBookletFilter = 1105;
inline constexpr RWCollectableId GColorSmartFilter = 1107;
inline constexpr RWCollectableId GEmulateMarginsFilter = 1108;
inline constexpr RWCollectableId GReverseFilter = 1109;
inline constexpr RWCollectableId GManualDuplexFilter = 1110;
inline constexpr RWCollectableId GBackCoverFilter = 1111;
inline constexpr RWCollectableId GReducingFilter = 1112;
inline constexpr RWCollectableId GCopyPageFilter = 1113;
inline constexpr RWCollectableId GLetterheadFilter = 1114;
inline constexpr RWCollectableId GAAFilter1 = 1115;
// 1116 is the highest number in the two tables. A larger one clashes with neither of them, but it
// must also stay outside the reserved ranges below.
inline constexpr RWCollectableId GAAFilter2 = 1116;
// It stands apart from the ascending order because it repeats GBitmap's number. A switch with case
// labels for both constants does not compile, and code that must know which of the two classes it
// holds needs something other than the id, such as a dynamic_cast.
inline constexpr RWCollectableId GHatchPattern = 551;

// Number of registrations the complete driver makes (GBitmap and
// GHatchPattern counted separately).
inline constexpr unsigned kRegisteredClassCount = 134;

// Ids reserved for classes written to object streams by name (none of the
// driver's own classes uses them) and the class library's own ids.
inline constexpr RWCollectableId kFirstNamedClass = kRWFirstNamedClassId;
// The value comes from the class library's header, so the reserved range moves with it. A driver
// class numbered inside the range could be mistaken for one stored by name.
inline constexpr RWCollectableId kLastNamedClass = kRWLastNamedClassId;
// The library's own numbers share the id type with the driver's, so the tables above have to keep
// clear of them as well.
inline constexpr RWCollectableId kLibraryFirst = kRWLibraryFirstId;
inline constexpr RWCollectableId kLibraryLast = kRWLibraryLastId;
// No class may take this number, since a stored nil could then not be told from an object of that
// class.
inline constexpr RWCollectableId kLibraryNil = kRWNilCollectableId;

}  // namespace classid
