// The fonts of text statements: a statement's family names a face of the
// engine's font list (the DejaVu fonts, then every other installed font with
// TrueType outlines), and the font objects a job makes are kept for the
// job's length and handed back to the driver once at its end.
//
// A family is a face's full name ("DejaVu Sans", "Liberation Serif Bold"),
// or a family name, maybe with style words ("Helvetica", "Times Italic",
// "Courier New Bold"), that the system's font configuration matches to a
// face of the list (QVEng_MatchFont): the office names Helvetica, Times and
// Courier, Arial, Times New Roman and Courier New stand for faces of the
// same widths (with the Debian package fonts-liberation2: Liberation Sans,
// Serif and Mono), so that text laid out in them fits a printer's own
// Helvetica, Times and Courier. A name the configuration knows no face for
// is refused. Case does not matter. A statement without a font prints in
// DejaVu Sans.
#pragma once

#include "face_file.h"
#include "job_description.h"

#include "engine/ddi.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace jobfont {

// The family a text statement without a font prints in.
inline constexpr const char* kDefaultFamily = "DejaVu Sans";

// The full name of the face of the engine's font list that `family` names
// ("" for the default), or "" when there is none. A family that asks for a
// bold or italic its family has no face for ("Noto Mono Bold") gives the
// face it has, and in `simulations` (when not null) the engine's flags
// that simulate the style on it (FO_SIM_BOLD, FO_SIM_ITALIC), as the
// platform's engine realises such a font; otherwise 0.
std::string faceFor(const std::string& family, FLONG* simulations = nullptr);

// The file of the face `family` names (faceFor), or "" when there is none.
std::string faceFile(const std::string& family);

// Every file of the engine's font list, with the full name of its first
// face, in list order: the engine reads each of them to list its faces,
// and a family may stand for a face of any of them (fontconfig's choice
// among faces of one name need not be the list's).
std::vector<std::pair<std::string, std::string>> listedFaceFiles();

// The names a text statement may give, for messages: the office names
// that match a face, then the faces of the list.
std::vector<std::string> knownFamilies();

// "SOURCE:LINE: text: the font "FAMILY" is not known; the fonts are: ...",
// or the message for an empty font list ("line LINE: ..." without a source).
std::string unknownFamilyMessage(const std::string& source, std::size_t line, const std::string& family);

// Checks the font of every text statement of `statements`; false with the
// message of the first unknown family.
bool checkFonts(const std::string& source, const std::vector<job::Statement>& statements, std::string& error);

// Checks the font of each text statement shown to it (the checking pass of
// a job read a page at a time): false stops the reading with the message.
// With `warnOfMissingCharacters` it also notes, as warnings, the texts
// with characters their face has no glyph for: they print as empty boxes
// (the driver draws the face's missing-glyph shape), which a user would
// otherwise find only on paper; so do texts in a face whose character map
// the driver does not read (every character a box), and texts whose
// glyphs the face's damaged file cannot give (they print blank); once a
// face, a face that lacks a table the driver sends a font with (its texts
// print in full, as bitmaps); and, once a family, a family that is not
// installed and prints in another face.
class FontCheck : public job::StatementSink {
public:
    explicit FontCheck(std::string source, bool warnOfMissingCharacters = false)
        : source_(std::move(source)), warnOfMissing_(warnOfMissingCharacters) {}
    ~FontCheck() override;
    FontCheck(const FontCheck&) = delete;
    FontCheck& operator=(const FontCheck&) = delete;
    bool take(job::Statement&& statement, std::string& error) override;
    // "SOURCE:LINE: warning: text: ..." for each text with characters its
    // face lacks, in the order of the lines.
    const std::vector<std::string>& warnings() const { return warnings_; }

private:
    void checkCharacters(const job::Text& text, const std::string& face, std::size_t line);
    // The face's file as the driver reads it (none when it cannot be read),
    // read from the image the engine holds for the face's font object `pfo`
    // while that object lives: each face is read once for the whole job,
    // and holds no file open.
    struct FaceOnDisk {
        std::unique_ptr<FaceFile> file;
        std::string path;
        bool bitmapsSaid = false;  // the face's texts were said to print as bitmaps
        // The file's answers, asked once a character and once a glyph.
        std::unordered_map<char16_t, int32_t> glyphs;
        std::unordered_map<uint16_t, std::string> damage;
        int32_t glyphOf(char16_t character);
        const std::string& damageOf(uint16_t glyph);
    };
    FaceOnDisk& faceFile(const std::string& face, FONTOBJ* pfo);

    std::string source_;
    bool warnOfMissing_;
    std::map<std::string, std::string> faces_;  // family -> face ("" none), as looked up
    std::map<std::string, FONTOBJ*> fonts_;      // face -> a font object to look characters up in
    std::map<std::string, FaceOnDisk> files_;    // face -> its file
    std::set<std::string> insteadSaid_;           // families said to print in another face (lower case)
    std::vector<std::string> warnings_;
};

// The engine's font objects of one job, one for each face and size, as the
// engine keeps a realised font while a document uses it. Each is given to
// the driver's DrvDestroyFont once, at release (or destruction), and then
// deleted.
class JobFonts {
public:
    explicit JobFonts(PFN_DrvDestroyFont destroy) : destroy_(destroy) {}
    ~JobFonts() { release(); }
    JobFonts(const JobFonts&) = delete;
    JobFonts& operator=(const JobFonts&) = delete;

    // The font object of the face `family` names (faceFor) at `points` on a
    // device of `dpiX` by `dpiY` dots per inch; null with the engine's last
    // error set when there is none (ERROR_FILE_NOT_FOUND: the family names
    // no face of the list; ERROR_NOT_ENOUGH_MEMORY).
    FONTOBJ* font(const std::string& family, int32_t points, LONG dpiX, LONG dpiY);
    // Hands every font object to DrvDestroyFont and deletes it.
    void release();
    // Font objects made (and not yet released).
    std::size_t count() const { return fonts_.size(); }

private:
    PFN_DrvDestroyFont destroy_;
    // family -> face and its simulations, as looked up
    std::map<std::string, std::pair<std::string, FLONG>> faces_;
    std::map<std::tuple<std::string, FLONG, ULONG, ULONG>, FONTOBJ*> fonts_;
};

}  // namespace jobfont
