// The readable description of a printer model, as read from a .model file.
//
// The file is a list of statements, one a line (blocks in braces may span
// lines); '#' starts a comment outside quotes. Words, numbers and "quoted
// texts" (with \" and \\ escapes) are the tokens. The statements:
//
//   model-name "TEXT"        the driver's model name and the printer's name
//   driver-name "TEXT"       the spooler's driver name of the printer
//   port "TEXT"              the spooler port
//   resolution X Y           a resolution the printer prints at (dpi); the
//                            first is the default
//   margins L T R B          unprintable margins in 1/10000 inch
//   form N "NAME" W H        a spooler form (number from 1, size in 1/1000 mm)
//   paper ID "NAME" form N size W H pcl "TEMPLATE" CODE pjl "NAME"
//                            a paper the printer takes: driver paper id,
//                            spooler form, size (with unit "in" or "mm"),
//                            PCL page-size command and code, PJL name;
//                            the command (and, for a PCL 5e generator, a
//                            font's SELECTION below) is a command template
//                            of the PCL 5e generator, expanded once when
//                            the model is built: a malformed one is refused
//   custom-minimum W H       smallest and largest custom paper (with units)
//   custom-maximum W H
//   source ID "NAME" os N pcl N [tray CAPACITY]
//                            a paper source: driver source id, the
//                            operating system's source number, the PCL
//                            paper-source code; with "tray" it is a tray of
//                            the paper path holding CAPACITY sheets
//   duplex-papers ID...      the papers the duplex unit takes
//
//   chain { NODES }          the configuration of the chain's root
//   filter "CLASS"           a page filter (a peripheral class of the driver,
//                            by its class name) ahead of the printer; the
//                            filters stand in the chain in the order given,
//                            the first receiving the device's commands first
//   filter "GManualDuplexFilter" mode SOURCE
//                            the manual-duplex filter feeding the second
//                            pass from that paper source (0: the first
//                            page's own)
//   printer { NODES }        the configuration of the printer peripheral
//   printer-state { NODES }  the default state of the printer peripheral
//   language KIND "NAME" { NODES }     the page-language generator (pcl5e, pclxl
//                                      or postscript)
//   job-control KIND "NAME" { NODES }  the job-control generator (pjl)
//   printer-data "NAME" printer ID...  a printer-data value: a copy of the
//                            node of the printer configuration found by the
//                            path of ids (each searched inside the last)
//
// NODES of a configuration tree:
//
//   group ID { NODES }       attribute composite
//   state ID { NODES }       graphics state
//   config ID { NODES }      configuration
//   list ID { NODES }        persistent composite (holds any object)
//   value ID N               16-bit value attribute
//   value32 ID N             32-bit value attribute
//   range ID MIN MAX STEP N  range attribute
//   string ID "TEXT"         string attribute
//   character-table ID "CHARS"  string attribute holding the characters
//                            (UTF-8 text) as a character map: the segment
//                            arrays of a TrueType "cmap" format-4 subtable
//                            from its language word on, 16-bit words
//                            little-endian, one segment per run of
//                            consecutive characters
//   capabilities ID COUNT BIT...   capability record
//   map ID { KEY value N | KEY string "TEXT" | KEY select CODE "TEXT" ... }
//                            association list keyed by 16-bit values
//   media-pool ID            every paper (and the custom bounds) at every
//                            resolution and orientation, margins applied
//   media ID PAPER           the paper as a medium at the first resolution
//   paper-map ID pcl|pjl     association list: paper id -> selection string
//   tray-map ID              association list: source id -> PCL code
//   resolutions ID           list of resolution entries (323, 324, 325)
//   margin-group ID          margins as 332..335 in a group
//   margin-values IDX IDY    the x and y margins as two values
//   duplex-list ID           the duplex papers as values
//   form-to-tray ID          an empty form-to-tray database
//   font-lists ID { fonts LIST-ID { ENTRY... } ... }
//                            the printer's font lists, one per font source
//     ENTRY: font "FACE" "SELECTION" WEIGHT ITALIC FORMAT HEIGHT CODE
//                 PRIMARY SET...   a resident font (location ROM)
//            code CODE "TEXT"      the font-code map's text for a code
//            symbol-set CODE "TEXT"  the symbol-set map's text for a code
//   dither-matrix ID N RX RY BITS
//                            an ordered-dither threshold matrix of N x N
//                            cells (N 2, 4, 8 or 16) for the resolution RX
//                            by RY and an output depth (0: any)
//   devices ID { DEVICE... } the paper path: a composite of devices
//     DEVICE: input|output "NAME" fixed|optional [installed] { MODE... }
//     MODE:   mode ID { trays SOURCE... }  (an input device's trays)
//             mode ID { bin NUMBER "NAME" ... }  (an output device's bins,
//             one a line)
#pragma once

#include <cstdint>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace qvmodel {

// The one filter class whose chain entry takes a mode.
inline constexpr const char* kManualDuplexFilterName = "GManualDuplexFilter";

// One node of a configuration tree (or of a paper-path device).
struct Node {
    std::string kind;                 // the statement's first word
    uint32_t id = 0;
    std::vector<int64_t> numbers;     // the statement's numbers, in order
    std::vector<std::string> words;   // its other words and texts, in order
    std::vector<Node> children;       // a block's statements
    int line = 0;
};

struct Paper {
    int16_t id = 0;
    std::string name;
    uint16_t form = 0;
    // Size in 1/10000 inch (unit 2) or micrometres (unit 3).
    int32_t unit = 0;
    uint32_t width = 0, height = 0;
    std::string pclTemplate;
    int16_t pclCode = 0;
    std::string pjlName;
    int line = 0;
};

struct Source {
    int16_t id = 0;
    std::string name;
    uint16_t osNumber = 0;
    int16_t pclCode = 0;
    bool isTray = false;
    int32_t capacity = -1;
};

struct Form {
    uint32_t number = 0;
    std::string name;
    int32_t width = 0, height = 0;  // 1/1000 mm
};

struct Size {
    int32_t unit = 0;
    uint32_t width = 0, height = 0;
};

struct Generator {
    std::string kind;
    std::string name;
    std::vector<Node> nodes;
};

struct PrinterDataValue {
    std::string name;
    std::vector<uint32_t> path;
};

struct Description {
    std::string modelName;
    std::string driverName;
    std::string port;
    std::vector<std::pair<uint16_t, uint16_t>> resolutions;
    uint32_t margins[4] = {};
    std::vector<Form> forms;
    std::vector<Paper> papers;
    Size customMinimum, customMaximum;
    bool hasCustomMinimum = false, hasCustomMaximum = false;
    std::vector<Source> sources;
    std::vector<int16_t> duplexPapers;
    std::vector<Node> chain, printer, printerState;
    std::vector<std::string> filters;  // class names, in chain order
    std::map<std::string, int16_t> filterModes;  // the stored mode of a filter that has one
    Generator language, jobControl;
    std::vector<PrinterDataValue> printerData;
};

// Reads a description; false with a one-line reason ("line N: ...") when
// the text is not a valid description.
bool parseDescription(const std::string& text, Description& out, std::string& error);
// The same for a file.
bool readDescription(const std::string& path, Description& out, std::string& error);

}  // namespace qvmodel
