/*
 * Tells which driver handler a failed print-stream write came in, by looking at the call stack.
 * While a job plays, the hook counts writes, decides which to fail and keeps raw return addresses
 * only. The costly part waits until site() or sites() is called: siteOf() turns each address into
 * a function name through a table read with nm, then matches the names against the known handlers
 * and the functions their bodies call in the generators' sources. The symbol tables and handler
 * maps are built at first use and kept for the whole process, while counters and stacks belong to
 * the probe and are cleared by arm().
 */
#include "write_probe.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <set>

#include "engine/testing.h"
#include "support/test_paths.h"

namespace faulttest {

namespace {

// The functions of one module file, by their start in the file's image.
struct Symbol {
    uintptr_t start = 0;
    // 0 when nm gives no size; at() then lets the function reach up to the next symbol.
    uintptr_t size = 0;
    std::string name;  // names of one start (code folded into one) joined by " | "
};

class SymbolTable {
public:
    // If nm cannot be run or prints nothing the table stays empty, and at() answers "" for every
    // offset.
    explicit SymbolTable(const std::string& path) {
        const std::string command = "nm -C --defined-only -S '" + path + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return;
        std::map<uintptr_t, Symbol> byStart;
        char line[8192];
        while (std::fgets(line, sizeof line, pipe)) {
            unsigned long long start = 0, size = 0;
            char type = 0;
            int used = 0;
            // A line has a start, a size, a type and a name, or lacks the size. For "1a40 T foo"
            // the first pattern stops at T, which is no hex digit, so the second is tried with the
            // size put back to 0. %n is not counted in the result; it gives where the name begins,
            // and the name is the rest of the line because demangled names contain spaces.
            if (std::sscanf(line, "%llx %llx %c %n", &start, &size, &type, &used) != 3 &&
                (size = 0, std::sscanf(line, "%llx %c %n", &start, &type, &used) != 2))
                continue;
            // Only code symbols are kept (local, global, weak and indirect functions), so that an
            // address is never named after a data object.
            if (type != 't' && type != 'T' && type != 'w' && type != 'W' && type != 'i') continue;
            std::string name(line + used);
            while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
            Symbol& s = byStart[start];
            s.start = start;
            s.size = std::max<uintptr_t>(s.size, size);
            // A name already contained in the joined text is not added again, as when two variants
            // of a constructor demangle alike.
            if (s.name.find(name) == std::string::npos) s.name += (s.name.empty() ? "" : " | ") + name;
        }
        pclose(pipe);
        // The map is walked in ascending order of start, which leaves symbols_ sorted as the
        // binary search in at() needs.
        for (auto& [start, s] : byStart) symbols_.push_back(std::move(s));
    }

    // The function holding the offset, or "".
    std::string at(uintptr_t offset) const {
        // Finds the first symbol that starts after the offset; the one before it is the candidate.
        // With functions at 0x100 (size 0x40) and 0x200, offset 0x120 steps back to 0x100 and is
        // inside it, while 0x150 lies in the gap past 0x140 and gives "".
        auto it = std::upper_bound(symbols_.begin(), symbols_.end(), offset,
                                   [](uintptr_t o, const Symbol& s) { return o < s.start; });
        if (it == symbols_.begin()) return std::string();
        --it;
        if (it->size && offset >= it->start + it->size) return std::string();
        return it->name;
    }

private:
    std::vector<Symbol> symbols_;
};

// The driver module's functions, read once.
const SymbolTable& tableOf(const std::string& path) {
    // Held while nm runs too, so that a second caller waits for the table instead of reading it
    // again. The returned reference stays good after the lock is released, because a std::map does
    // not move its elements when others are added. An empty table from a failed read is kept as
    // well.
    static std::mutex mutex;
    static std::map<std::string, SymbolTable> tables;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = tables.find(path);
    if (it == tables.end()) it = tables.emplace(path, SymbolTable(path)).first;
    return it->second;
}

bool isDriverModule(const char* file) {
    const std::string name = file ? file : "";
    // The slash makes the whole file name count: "/x/qvdrv.so" matches, "/x/libqvdrv.so" does not.
    const std::string tail = "/qvdrv.so";
    return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
}

// The typed handlers of the peripherals by kind.
const std::map<std::string, HandlerKind>& handlerKinds() {
    static const std::map<std::string, HandlerKind> kinds = [] {
        std::map<std::string, HandlerKind> k;
        for (const char* h : {"onPen", "onDashedPen", "onCap", "onJoint", "onMiterJoint", "onNoPen",
                              "onColorPaintAsPen", "onRasterPaintAsPen"})
            k[h] = HandlerKind::Pen;
        for (const char* h : {"onBrush", "onNoBrush", "onColorPaintAsBrush", "onRasterPaintAsBrush"})
            k[h] = HandlerKind::Brush;
        k["onRasterOperation"] = HandlerKind::RasterOperation;
        k["onColorMap"] = HandlerKind::ColorMap;
        k["onHalftone"] = HandlerKind::Halftone;
        for (const char* h : {"onClipToPage", "onClipToPath", "onClipToRectangle", "onClipToSingleRectangle"})
            k[h] = HandlerKind::Clip;
        for (const char* h : {"onTextString", "onText", "onDownloadFace", "onDownloadHeader"})
            k[h] = HandlerKind::Text;
        for (const char* h : {"onRaster", "onScanLine", "onStartScanLines", "onEndScanLines"})
            k[h] = HandlerKind::Image;
        k["onPassThrough"] = HandlerKind::PassThrough;
        for (const char* h : {"onPath", "onRectangle", "onPolyLine", "onPolyLineTo", "onPolygon", "onPolyBezier",
                              "onPolyBezierTo", "onEllipse", "onArc", "onChord", "onPie", "onRoundRectangle"})
            k[h] = HandlerKind::Drawing;
        for (const char* h : {"onPageStart", "onPageEnd", "onManualDuplexFirstHalf"}) k[h] = HandlerKind::PageFrame;
        for (const char* h : {"onDocumentStart", "onDocumentEnd", "onJobAbort"}) k[h] = HandlerKind::DocumentFrame;
        for (const char* h : {"onFillMode", "onValueAttribute", "onStringAttribute", "onEnumAttribute",
                              "onRangeAttribute", "onTransformAttribute", "onMedia", "onTray", "onError"})
            k[h] = HandlerKind::Settings;
        return k;
    }();
    return kinds;
}

// The page-language generators' typed handlers mostly hand their work to a
// function of their language in one line (GPcl5e::onPen returns
// pcl5ePenAttribute(...)), and the optimiser leaves no frame of the
// handler itself. So the functions each handler's body calls are read from
// the generators' sources: a frame of one of them stands for the handler
// (a function two kinds of handler call stands for neither).
std::map<std::string, HandlerKind> readHandlerBodies() {
    std::map<std::string, HandlerKind> called;
    // Names called by handlers of different kinds are collected here and erased only after all
    // sources are read. Erased at once, such a name would be entered afresh by the next handler
    // that calls it.
    std::set<std::string> shared;
    // Words that can stand right before a parenthesis without being a handler's own work; left in,
    // they could make unrelated frames count as a handler.
    static const std::set<std::string> notWork = {
        "return", "if", "while", "for", "switch", "sizeof", "static_cast", "reinterpret_cast", "dynamic_cast",
        "const_cast", "takeWriteStatus", "pcl5eMembers", "postScriptMembers", "korvalMembers", "uint16_t", "int32_t"};
    auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (const char* folder : {"pcl", "pclxl", "postscript"}) {
        // With an error code, a folder that cannot be opened gives an empty loop instead of an
        // exception; handlers are then told only by their own names in the stack.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(qvtest::sourceDir() + "/src/" + folder, ec)) {
            if (entry.path().extension() != ".cpp") continue;
            std::ifstream in(entry.path());
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // From each "::on" the scan goes back over the class name and forward over the method
            // name: "GPcl5e::onPen(" gives the owner GPcl5e and the key onPen.
            for (std::size_t at = text.find("::on"); at != std::string::npos; at = text.find("::on", at + 4)) {
                std::size_t start = at;
                while (start > 0 && isWord(text[start - 1])) --start;
                const std::string owner = text.substr(start, at - start);
                if (owner != "GPcl5e" && owner != "GKorval" && owner != "GPostScript") continue;
                std::size_t end = at + 2;
                while (end < text.size() && isWord(text[end])) ++end;
                const auto kind = handlerKinds().find(text.substr(at + 2, end - at - 2));
                // A definition has its opening brace before any semicolon. A declaration or a
                // qualified call meets the semicolon first and is passed over.
                const std::size_t open = text.find('{', end), semicolon = text.find(';', end);
                if (kind == handlerKinds().end() || open == std::string::npos || semicolon < open) continue;
                int depth = 0;
                std::size_t close = open;
                for (; close < text.size(); ++close) {
                    if (text[close] == '{') ++depth;
                    if (text[close] == '}' && --depth == 0) break;
                }
                const std::string body = text.substr(open, close - open);
                // Takes the word directly before each parenthesis as a called function. After a
                // space, an operator or a closing template bracket the word is empty and is
                // skipped.
                for (std::size_t i = 0; i < body.size(); ++i) {
                    if (body[i] != '(') continue;
                    std::size_t j = i;
                    while (j > 0 && isWord(body[j - 1])) --j;
                    const std::string name = body.substr(j, i - j);
                    if (name.empty() || notWork.count(name) || std::isdigit(static_cast<unsigned char>(name[0])))
                        continue;
                    // emplace leaves an existing entry alone, so the first kind stays to be
                    // compared with. A function called from onPen and onCap remains a pen's; one
                    // called from onPen and onBrush becomes shared.
                    const auto [known, fresh] = called.emplace(name, kind->second);
                    if (!fresh && known->second != kind->second) shared.insert(name);
                }
            }
        }
    }
    for (const std::string& name : shared) called.erase(name);
    return called;
}

const std::map<std::string, HandlerKind>& handlerBodies() {
    static const std::map<std::string, HandlerKind> bodies = readHandlerBodies();
    return bodies;
}

// A demangled name's function without its scope, arguments and template
// arguments ("pcl::pcl5ePenAttribute(GPcl5e&, GPen&)" -> "pcl5ePenAttribute").
std::string bareName(const std::string& name) {
    std::string bare;
    int depth = 0;
    for (const char c : name) {
        // The argument list ends the name, but a parenthesis at the very start or after a colon
        // opens "(anonymous namespace)" and is skipped like template arguments. So
        // "pcl::(anonymous namespace)::f<int>(int)" collects "pcl::::f" and returns "f".
        if (c == '(' && depth == 0 && !bare.empty() && bare.back() != ':') break;
        if (c == '<' || c == '(') ++depth;
        else if ((c == '>' || c == ')') && depth > 0) --depth;
        else if (depth == 0) bare += c;
    }
    const std::size_t colon = bare.rfind("::");
    return colon == std::string::npos ? bare : bare.substr(colon + 2);
}

// A pattern sent to the printer for a brush or pen: a downloaded raster
// pattern, a PostScript pattern, the grey pattern PCL 5e makes of a level.
bool isPatternDownload(const std::string& bare) {
    static const std::set<std::string> names = {"downloadRasterPattern", "pcl5eDrawRasterPattern", "drawRasterPattern",
                                                "pcl5eGrayPattern",      "xlDefineRasterPattern",  "defineRasterPattern",
                                                "psDefinePattern"};
    return names.count(bare) != 0;
}

// Walks the stack from the innermost frame outwards. The first frame that tells a kind settles
// kind and handler; the frames beyond it still add to the list and can set the entry point.
WriteSite siteOf(const std::vector<void*>& stack) {
    WriteSite site;
    bool sawDriver = false;
    static const std::regex handler("::(on[A-Z][A-Za-z]*)\\(");
    for (void* frame : stack) {
        Dl_info info{};
        if (!dladdr(frame, &info) || !isDriverModule(info.dli_fname)) continue;
        // Set before the name is looked up, so a driver frame without a known name still makes the
        // site Other; Unknown is left for stacks with no driver frame at all.
        sawDriver = true;
        // A return address: the call is the byte before it.
        const uintptr_t offset =
            reinterpret_cast<uintptr_t>(frame) - 1 - reinterpret_cast<uintptr_t>(info.dli_fbase);
        std::string name = tableOf(info.dli_fname).at(offset);
        site.frames.push_back(name.empty() ? "?" : name);
        // An outer Drv frame overwrites an inner one, so the outermost entry point remains.
        // "DrvFillPath(...)" gives "FillPath"; a name without a parenthesis is taken to its end.
        if (name.rfind("Drv", 0) == 0) site.entry = name.substr(3, name.find('(') - 3);
        if (!site.handler.empty()) continue;
        // Of names folded into one start only the first is reduced to its bare form; the pattern
        // search below still looks through the joined text.
        const std::string bare = bareName(name.substr(0, name.find(" | ")));
        std::smatch m;
        // Asked before the handler bodies: a brush handler that calls a pattern function directly
        // would otherwise have it counted as a brush.
        if (isPatternDownload(bare)) {
            site.kind = HandlerKind::PatternDownload;
            site.handler = name;
        } else if (bare == "writeRawStrings") {
            site.kind = HandlerKind::RawStrings;
            site.handler = name;
        } else if (const auto body = handlerBodies().find(bare); body != handlerBodies().end()) {
            site.kind = body->second;
            site.handler = name;
        } else if (std::regex_search(name, m, handler)) {
            const auto known = handlerKinds().find(m[1].str());
            // A method named like a handler but missing from the table decides nothing, and the
            // search goes on outwards.
            if (known != handlerKinds().end()) {
                site.kind = known->second;
                site.handler = name;
            }
        }
    }
    if (site.handler.empty()) site.kind = sawDriver ? HandlerKind::Other : HandlerKind::Unknown;
    return site;
}

}  // namespace

const char* kindName(HandlerKind kind) {
    switch (kind) {
    case HandlerKind::Pen: return "pen";
    case HandlerKind::Brush: return "brush";
    case HandlerKind::PatternDownload: return "pattern download";
    case HandlerKind::RasterOperation: return "raster operation";
    case HandlerKind::ColorMap: return "colour map";
    case HandlerKind::Halftone: return "halftone";
    case HandlerKind::Clip: return "clip";
    case HandlerKind::Text: return "text";
    case HandlerKind::Image: return "image";
    case HandlerKind::RawStrings: return "raw strings";
    case HandlerKind::PassThrough: return "pass-through";
    case HandlerKind::Drawing: return "drawing";
    case HandlerKind::PageFrame: return "page frame";
    case HandlerKind::DocumentFrame: return "document frame";
    case HandlerKind::Settings: return "settings";
    case HandlerKind::Other: return "between handlers";
    case HandlerKind::Unknown: return "unknown";
    }
    return "?";
}

// The engine is handed this object's address, so the probe must stay where it is until the
// destructor takes the hook away.
WriteProbe::WriteProbe() { QVEng_SetWriteHook(&WriteProbe::hook, this); }

WriteProbe::~WriteProbe() { QVEng_SetWriteHook(nullptr, nullptr); }

// Clearing stack_ matters beyond tidiness: its being empty is what failed() and the hook read as
// "no write failed yet".
void WriteProbe::arm(WriteFault fault, uint64_t n, bool everySite) {
    fault_ = fault;
    failAt_ = n;
    writes_ = 0;
    sizes_.clear();
    stack_.clear();
    everySite_ = everySite;
    stacks_.clear();
}

int WriteProbe::hook(void* context, uint64_t, uint32_t bytes) {
    auto& probe = *static_cast<WriteProbe*>(context);
    // Counted before the comparison, so the first write is number 1. With failAt_ 3, Once fails
    // write 3 alone and FromOn fails 3, 4, 5 and so on.
    ++probe.writes_;
    probe.sizes_.push_back(bytes);
    const bool fail = (probe.fault_ == WriteFault::Once && probe.writes_ == probe.failAt_) ||
                      (probe.fault_ == WriteFault::FromOn && probe.writes_ >= probe.failAt_);
    // Later failures under FromOn keep the first stack, the one that shows where the trouble
    // began.
    if ((fail && probe.stack_.empty()) || probe.everySite_) {
        // A deeper stack loses its outermost frames, so the handler is still found but the entry
        // point may be missing.
        void* frames[128];
        const int count = backtrace(frames, 128);
        std::vector<void*> stack(frames, frames + std::max(count, 0));
        // Copied before the next line moves the vector away.
        if (probe.everySite_) probe.stacks_.push_back(stack);
        if (fail && probe.stack_.empty()) probe.stack_ = std::move(stack);
    }
    return fail ? 1 : 0;
}

// Names are looked up at each call, and the driver module must still be loaded where it was when
// the stack was taken. Without a failed write the stack is empty and the kind is Unknown.
WriteSite WriteProbe::site() const { return siteOf(stack_); }

std::vector<WriteSite> WriteProbe::sites() const {
    std::vector<WriteSite> all;
    // Element i belongs to write i + 1, the number arm() takes to fail that write.
    for (const std::vector<void*>& stack : stacks_) all.push_back(siteOf(stack));
    return all;
}

std::string describeSite(const WriteSite& site) {
    std::string text = std::string("in the ") + kindName(site.kind) + " handler" +
                       (site.handler.empty() ? "" : " (" + site.handler + ")") + " of " +
                       (site.entry.empty() ? "no entry point" : "Drv" + site.entry) + "; the driver's frames:";
    for (const std::string& f : site.frames) text += "\n    " + f;
    return text;
}

}  // namespace faulttest
