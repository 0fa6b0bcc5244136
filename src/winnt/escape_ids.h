// Numbers of the escapes the Windows device answers and of the records and
// settings they use.
#pragma once

#include <cstdint>

namespace winnt::escape {

// First-level escapes.
inline constexpr uint32_t kQueryEscSupport = 8;
inline constexpr uint32_t kSetCopyCount = 17;
inline constexpr uint32_t kPassThrough = 19;
inline constexpr uint32_t kGetTechnology = 20;
inline constexpr uint32_t kExtDeviceCaps = 4099;
inline constexpr uint32_t kPrivatePassThrough = 0x4A51;
inline constexpr uint32_t kJobFallbackName = 0x303EB8E7;
inline constexpr uint32_t kStoredJobText1009 = 0x303EB8E9;
inline constexpr uint32_t kStoredJobText999 = 0x303EB8EB;
inline constexpr uint32_t kStoredJobText1000 = 0x303EB8EC;
inline constexpr uint32_t kPrivateJobInfo = 0x303EB8ED;
inline constexpr uint32_t kManualDuplexBreak = 0x303EB8EE;
inline constexpr uint32_t kStoredJobText975 = 0x303EB8EF;
inline constexpr uint32_t kStoredJobText1008 = 0x303EB8F0;
inline constexpr uint32_t kStoredJobText1123 = 0x303EB8F1;

// PostScript escapes.
inline constexpr uint32_t kEpsPrinting = 33;
inline constexpr uint32_t kPostScriptData = 37;
inline constexpr uint32_t kPostScriptIgnore = 38;
inline constexpr uint32_t kGetFaceName = 513;
inline constexpr uint32_t kDownloadFace = 514;
inline constexpr uint32_t kBeginPath = 4096;
inline constexpr uint32_t kClipToPath = 4097;
inline constexpr uint32_t kEndPath = 4098;
inline constexpr uint32_t kRestoreCtm = 4100;
inline constexpr uint32_t kSaveCtm = 4101;
inline constexpr uint32_t kSetScreenAngle = 4105;
inline constexpr uint32_t kTransformCtm = 4107;
inline constexpr uint32_t kSetClipBox = 4108;
inline constexpr uint32_t kSetBounds = 4109;
inline constexpr uint32_t kOpenChannel = 4110;
inline constexpr uint32_t kDownloadHeader = 4111;
inline constexpr uint32_t kCloseChannel = 4112;
inline constexpr uint32_t kEpsOff = 4113;
inline constexpr uint32_t kPostScriptPassThrough = 4115;
inline constexpr uint32_t kEncapsulatedPostScript = 4116;
inline constexpr uint32_t kBeginForm = 0x5651;
inline constexpr uint32_t kEndForm = 0x5652;
inline constexpr uint32_t kPlaceForm = 0x5653;
inline constexpr uint32_t kDeleteForm = 0x5655;
inline constexpr uint32_t kFormState = 0x5656;

// Ids the escapes read and write.
inline constexpr uint32_t kAttrTechnology = 560;
inline constexpr uint32_t kCapDeviceCaps = 133;
inline constexpr uint32_t kCapDiskForms = 750;
inline constexpr uint32_t kAttrFormsEnabled = 702;
inline constexpr uint32_t kAttrStoredJob1009 = 1009;
inline constexpr uint32_t kAttrStoredJob1008 = 1008;
inline constexpr uint16_t kPrivatePassThroughTarget = 767;
inline constexpr uint16_t kPassThroughWriterKind = 608;
inline constexpr int32_t kFormHeaderKind = 19;

// Layout flags that refuse raw data for a generator other than PostScript,
// and those that make printer-disk forms unavailable.
inline constexpr int kLayoutRefusesRaw = 0x02 | 0x04;
inline constexpr int kLayoutRefusesForms = 0x04 | 0x10 | 0x20;
// DEVMODE flag that refuses POSTSCRIPT_DATA.
inline constexpr uint32_t kFlagNoPostScriptData = 0x10000000;

// The private job-information record: 12 bytes, its signature first.
inline constexpr uint32_t kJobInfoSize = 12;
inline constexpr uint32_t kJobInfoSignature = 0x51564A49;  // "IJVQ" read little-endian
// The manual-duplex break record: 12 bytes, its second word 1.
inline constexpr uint32_t kDuplexBreakSize = 12;

// The form record: 76 bytes.
inline constexpr uint32_t kFormRecordSize = 76;
inline constexpr uint32_t kFormNameOffset = 4;
inline constexpr uint32_t kFormNameBytes = 32;
inline constexpr uint32_t kFormNameEnd = 36;     // ends a name of 32 characters
inline constexpr uint32_t kFormIntentOffset = 38;
inline constexpr uint32_t kFormBoxOffset = 40;
inline constexpr uint32_t kFormMatrixOffset = 52;
inline constexpr uint16_t kFormEndMark = 0x0600;
// The default form name's stem.
inline constexpr const char* kDefaultFormName = "QVVDPFORM";

}  // namespace winnt::escape
