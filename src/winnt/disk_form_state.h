// GDiskFormState: what the Windows device keeps about the forms an
// application records on a PostScript printer's disk: a table of the form
// names defined through the device (64 buckets by the exact-case name hash;
// forms are told apart by the hash alone), the printer's form feature flags
// (-1 until computed), the keys of the form being captured and of the name
// last checked, whether a capture is open, the counter of default form
// names and whether the printer refuses forms. The device resets it at
// construction, EnablePDEV and DisablePDEV; a document start leaves it, so
// forms stay known between documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class GReal;

class GDiskFormState {
public:
    static constexpr std::size_t kBuckets = 64;

    GDiskFormState() { reset(); }

    // Empty table; flags -1, keys 0, no capture, counter 1, not refused.
    void reset();

    // The exact-case string hash of a name of `length` bytes: the length,
    // then for each whole 4-byte group (little-endian) rotate left by 5 and
    // exclusive-or; 1 to 3 remaining bytes are shifted in first-highest.
    static uint32_t nameHash(const char* name, std::size_t length);

    // Adds a name under its hash unless that hash is there: 1 when added.
    int add(const std::string& name);
    // The stored name of a hash, or null.
    const std::string* find(uint32_t key) const;
    // Removes the entry of a hash: 1 when there was one.
    int remove(uint32_t key);
    std::size_t entries() const { return count_; }

    // --- The PostScript texts sent to the printer for a form named `name`.
    // Defines the form resource that runs the form's disk file, then starts
    // copying the rest of the job into that file (intent 1-3, else 0; the
    // bounding box as given).
    static std::string beginText(const std::string& name, uint16_t intent, const uint16_t box[4]);
    // The marker that ends the copy.
    static std::string endText();
    // Runs the form under the matrix a b c d e f.
    static std::string placeText(const std::string& name, const GReal matrix[6]);
    // Removes the form's file from the printer's disk.
    static std::string deleteText(const std::string& name);
    // The decimal text of a matrix value: sign or blank, integer part, up to
    // four decimals, then a blank (1 -> " 1 ", -0.5 -> "-.5000 ").
    static std::string formatDecimal(const GReal& value);
    // The length of the begin text's fixed prolog.
    static constexpr std::size_t kPrologBytes = 795;
    // Whether a character may stand in a form name: printable ASCII except
    // what would end or quote a PostScript string or name, split the disk
    // path or end a job-control text: ( ) < > [ ] { } / % \ and ".
    static bool isSafeNameCharacter(uint8_t c);

    int32_t formFlags = -1;
    // Set with the flags when the printer turns forms down; kept apart
    // from them so that a printer without features still answers the same
    // on every query.
    int formsRefused = 0;
    uint32_t currentFormKey = 0;
    uint32_t requestedFormKey = 0;
    int formCaptureOpen = 0;
    uint16_t formCounter = 1;

private:
    struct Entry {
        uint32_t key;
        std::string name;
    };
    std::vector<Entry> buckets_[kBuckets];
    std::size_t count_ = 0;
};
