// Where a failed write of the print stream came: a hook on the engine's
// EngWritePrinter (QVEng_SetWriteHook) that counts a job's writes, fails
// the Nth one (once, or it and every one after it) and keeps the call
// stack of the first it fails. The stack is read back into the driver's
// own function names from the symbol table of the driver module (nm), and
// the handler the write came in is told from them: the innermost of the
// page-language generator's typed handlers (onPen, onBrush, ...) or the
// pattern download beneath one, and the DDI entry point the job was in.
// Nothing of this is in the driver: it looks at the driver from outside,
// as a debugger would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace faulttest {

// The kinds of handler a failed write is told to have come in. `Other`:
// in the driver, in none of them (a flush of the stream between handlers,
// the job-control writer); `Unknown`: no frame of the driver module could
// be read (a build without its symbol table).
enum class HandlerKind {
    Pen,
    Brush,
    PatternDownload,
    RasterOperation,
    ColorMap,
    Halftone,
    Clip,
    Text,
    Image,
    RawStrings,
    PassThrough,
    Drawing,
    PageFrame,
    DocumentFrame,
    Settings,
    Other,
    Unknown,
};
inline constexpr int kHandlerKinds = static_cast<int>(HandlerKind::Unknown) + 1;
const char* kindName(HandlerKind kind);

// What the stack of a failed write says.
struct WriteSite {
    HandlerKind kind = HandlerKind::Unknown;
    // The function that told the kind ("GPcl5e::onPen(GPen&)"), or "".
    std::string handler;
    // The DDI entry point the write came in, without its "Drv" ("FillPath"),
    // or "" when none was found.
    std::string entry;
    // The driver's frames, innermost first (names; "?" for one not found).
    std::vector<std::string> frames;
};

// How the hook treats a job's writes: counts them only, fails the Nth, or
// fails every one from the Nth on.
enum class WriteFault { None, Once, FromOn };

class WriteProbe {
public:
    // Installs the hook (one probe at a time); counts from 0.
    WriteProbe();
    // Removes it.
    ~WriteProbe();
    WriteProbe(const WriteProbe&) = delete;
    WriteProbe& operator=(const WriteProbe&) = delete;

    // From now on: count writes from 0 again and fail as `fault` says at
    // write `n` (counting from 1). With `everySite`, where each write
    // came is kept (sites()), failed or not.
    void arm(WriteFault fault, uint64_t n, bool everySite = false);
    uint64_t writes() const { return writes_; }
    // The sizes of the writes since arm (failed ones included).
    const std::vector<uint32_t>& sizes() const { return sizes_; }
    // Whether a write was failed since arm, and where the first one came.
    bool failed() const { return !stack_.empty(); }
    WriteSite site() const;
    // Where each write since arm came (armed with everySite).
    std::vector<WriteSite> sites() const;

private:
    static int hook(void* context, uint64_t call, uint32_t bytes);

    WriteFault fault_ = WriteFault::None;
    uint64_t failAt_ = 0;
    uint64_t writes_ = 0;
    std::vector<uint32_t> sizes_;
    std::vector<void*> stack_;
    bool everySite_ = false;
    std::vector<std::vector<void*>> stacks_;
};

// A site's stack as lines for a message.
std::string describeSite(const WriteSite& site);

}  // namespace faulttest
