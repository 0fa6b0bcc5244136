// The PCL XL job and page frame: what the generator writes at document
// start and end, page start and end, a job abort, between the passes of a
// manually duplexed job and for pass-through data. Each function is the
// body of the generator's handler of the same name.
#pragma once

#include <cstdint>

class GDocumentEnd;
class GDocumentStart;
class GJobAbort;
class GKorval;
class GManualDuplexFirstHalf;
class GPageEnd;
class GPageStart;
class GPassThroughCommand;

namespace pclxl {

uint16_t xlDocumentStart(GKorval& g, GDocumentStart& command);
uint16_t xlDocumentEnd(GKorval& g, GDocumentEnd& command);
uint16_t xlPageStart(GKorval& g, GPageStart& command);
uint16_t xlPageEnd(GKorval& g, GPageEnd& command);
uint16_t xlJobAbort(GKorval& g, GJobAbort& command);
uint16_t xlManualDuplexFirstHalf(GKorval& g, GManualDuplexFirstHalf& command);
uint16_t xlPassThrough(GKorval& g, GPassThroughCommand& command);

// The PCL XL orientation code of an orientation in degrees: 0, 90, 180 and
// 270 give 0 to 3, anything else 0.
uint8_t orientationCode(int32_t degrees);

}  // namespace pclxl
