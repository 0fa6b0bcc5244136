// The spooler's information about a printer (EngGetPrinter level 2) and its
// forms (EngEnumForms level 1), kept as small files in the printer's folder
// (layout in engine/testing.h).
#include "path_map.h"
#include "printer_store.h"
#include "store_seal.h"

#include "engine/ddi.h"
#include "engine/testing.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kInfoFile[] = "printer-info.txt";
constexpr char kDevModeFile[] = "devmode.bin";
constexpr char kFormsFile[] = "forms.txt";
constexpr size_t kMaxNameBytes = 200;
constexpr size_t kMaxInfoFile = 64 * 1024;
// 512 bytes a form leaves room to spare: the seven numbers with their tabs, a 200-byte name and
// the line feed come to at most 284.
constexpr size_t kMaxFormsFile = QVENG_MAX_FORMS * 512;

struct Info {
    std::u16string driver;
    std::u16string port;
    std::u16string server;
};

struct Form {
    DWORD flags;
    std::u16string name;
    SIZEL size;
    RECTL area;
};

// A name the spooler keeps: UTF-8 of at most 200 bytes without control
// characters (tabs and line feeds would break the files).
bool validName(const char* text, bool mayBeEmpty, std::u16string& wide) {
    wide.clear();
    if (!text) return mayBeEmpty;
    size_t n = std::strlen(text);
    if (n > kMaxNameBytes || (n == 0 && !mayBeEmpty)) return false;
    // The cast to unsigned matters: where char is signed, the bytes of a multi-byte UTF-8
    // character are negative and would be refused as below 0x20.
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return qveng_utf8_to_utf16(text, wide);
}

// Reads a whole stored file of at most `limit` bytes (its seal not
// counted), without its seal. Missing: true with `missing`. False when it
// cannot be read, is no regular file, is too large or its seal does not
// match its bytes.
bool readSmallFile(const std::string& path, size_t limit, std::string& out, bool& missing) {
    missing = false;
    out.clear();
    std::vector<uint8_t> bytes;
    const StoredRead read = qveng_read_stored_file(path, limit, bytes);
    // A missing file leaves `out` empty and still succeeds, so callers can treat it as nothing
    // stored, while any other failed read is an error.
    if (read != StoredRead::Read) {
        missing = read == StoredRead::Missing;
        return missing;
    }
    StoreSeal seal;
    bytes.resize(qveng_sealed_length(bytes.data(), bytes.size(), seal));
    if (seal == StoreSeal::Damaged || bytes.size() > limit) return false;
    out.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

// Replaces a stored file of the printer as a whole (written aside, then
// renamed), sealed with the printer's identity.
bool writeSmallFile(HANDLE hPrinter, const std::string& path, const std::string& bytes, bool text) {
    std::string identity;
    // The identity is fetched first; if that fails, the stored file is not touched.
    return qveng_printer_identity(hPrinter, identity) &&
           qveng_write_sealed_file(path, bytes.data(), bytes.size(), text, identity);
}

// A line feed ends a line rather than separating two, so "a\n" gives one line and "a\n\nb" gives
// three, the middle one empty.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Starts from the default driver and port and an empty server, then lets the stored lines replace
// them. A missing file therefore yields the defaults, and when a key appears twice the last one
// wins.
bool loadInfo(const std::string& folder, Info& info) {
    std::string text;
    bool missing;
    if (!readSmallFile(folder + "/" + kInfoFile, kMaxInfoFile, text, missing)) return false;
    info.driver = u"" QVENG_DEFAULT_DRIVER_NAME;
    info.port = u"" QVENG_DEFAULT_PORT_NAME;
    info.server.clear();
    if (missing) return true;
    for (const std::string& line : splitLines(text)) {
        // Splits at the first '=', so a value may itself contain one: "port=a=b" gives the port
        // "a=b". Lines without '=' are skipped, but a bad value fails the whole load even under an
        // unknown key.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        std::u16string value;
        if (!validName(line.c_str() + eq + 1, true, value)) return false;
        if (key == "driver") info.driver = value;
        else if (key == "port") info.port = value;
        else if (key == "server") info.server = value;
    }
    return true;
}

bool parseLong(const std::string& field, LONG& value) {
    // Without this check an empty field would pass as 0, since strtoll reports no error for it.
    if (field.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Parsed wider than a LONG so that the range can be checked before narrowing: "2147483648"
    // parses here but is refused below. errno is cleared first because strtoll sets it only on
    // failure, and *end catches trailing characters as in "12x".
    long long v = std::strtoll(field.c_str(), &end, 10);
    if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<LONG>(v);
    return true;
}

// Reads one form a line: flags, width, height, the four edges of the area, then the name, with a
// tab after each number. A missing file means no forms. One bad line fails the load, and `forms`
// may then hold the lines before it, so callers must not use it.
bool loadForms(const std::string& folder, std::vector<Form>& forms) {
    forms.clear();
    std::string text;
    bool missing;
    if (!readSmallFile(folder + "/" + kFormsFile, kMaxFormsFile, text, missing)) return false;
    if (missing) return true;
    for (const std::string& line : splitLines(text)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        size_t start = 0;
        for (int i = 0; i < 7; ++i) {
            size_t tab = line.find('\t', start);
            if (tab == std::string::npos) return false;
            fields.push_back(line.substr(start, tab - start));
            start = tab + 1;
        }
        LONG numbers[7];
        for (int i = 0; i < 7; ++i) {
            if (!parseLong(fields[i], numbers[i])) return false;
        }
        Form form;
        form.flags = static_cast<DWORD>(numbers[0]);
        form.size = SIZEL{numbers[1], numbers[2]};
        form.area = RECTL{numbers[3], numbers[4], numbers[5], numbers[6]};
        // After seven tabs `start` is at the name, which runs to the end of the line; a further
        // tab in it is refused as a control character.
        if (!validName(line.c_str() + start, false, form.name)) return false;
        if (forms.size() >= QVENG_MAX_FORMS) return false;
        forms.push_back(std::move(form));
    }
    return true;
}

// Rounds n up to a multiple of a, which must not be 0: 13 with 8 gives 20 / 8 * 8 = 16.
size_t alignUp(size_t n, size_t a) { return (n + a - 1) / a * a; }

// Lays strings out in the caller's buffer after the records.
class Packer {
public:
    // Used in two passes: the reserve methods on a null buffer find the size needed, then the put
    // methods write. Both passes must make the same steps in the same order, or the data would not
    // match the size reported. The put methods check no bounds, so the caller compares the size
    // first.
    Packer(BYTE* buffer, size_t start) : buffer_(buffer), offset_(start) {}
    size_t offset() const { return offset_; }
    void reserveString(const std::u16string& s) { offset_ += (s.size() + 1) * sizeof(WCHAR); }
    void reserveBytes(size_t n, size_t align) { offset_ = alignUp(offset_, align) + n; }
    LPWSTR putString(const std::u16string& s) {
        LPWSTR out = reinterpret_cast<LPWSTR>(buffer_ + offset_);
        // Copies the terminating zero as well, which c_str() guarantees; "A4" takes three WCHARs.
        std::memcpy(out, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
        offset_ += (s.size() + 1) * sizeof(WCHAR);
        return out;
    }
    void* putBytes(const std::string& bytes, size_t align) {
        offset_ = alignUp(offset_, align);
        void* out = buffer_ + offset_;
        std::memcpy(out, bytes.data(), bytes.size());
        offset_ += bytes.size();
        return out;
    }

private:
    BYTE* buffer_;
    size_t offset_;
};

BOOL failWith(ULONG error) {
    EngSetLastError(error);
    return FALSE;
}

bool printerFolder(HANDLE hPrinter, std::string& name, std::string& folder) {
    return qveng_printer_location(hPrinter, name, folder);
}

}  // namespace

extern "C" BOOL EngGetPrinter(HANDLE hPrinter, DWORD dwLevel, BYTE* pPrinter, DWORD cbBuf,
                              DWORD* pcbNeeded) {
    // Cleared before any check, so failures ahead of the size calculation report 0 bytes needed.
    if (pcbNeeded) *pcbNeeded = 0;
    std::string name, folder;
    if (!printerFolder(hPrinter, name, folder)) return failWith(ERROR_INVALID_HANDLE);
    if (dwLevel != 2) return failWith(ERROR_INVALID_LEVEL);
    if (!pcbNeeded) return failWith(ERROR_INVALID_PARAMETER);
    Info info;
    std::string devMode;
    bool noDevMode;
    std::u16string printerName;
    if (!loadInfo(folder, info) ||
        !readSmallFile(folder + "/" + kDevModeFile, QVENG_MAX_DEVMODE, devMode, noDevMode) ||
        !qveng_utf8_to_utf16(name, printerName))
        return failWith(ERROR_INVALID_DATA);

    const std::u16string* strings[] = {&printerName, &info.port, &info.driver, &info.server};
    Packer layout(nullptr, sizeof(PRINTER_INFO_2W));
    if (!devMode.empty()) layout.reserveBytes(devMode.size(), alignof(PRINTER_INFO_2W));
    // Reserves nothing but moves to a WCHAR boundary, since device mode data of odd length would
    // leave the strings misaligned. The writing pass repeats this step.
    layout.reserveBytes(0, alignof(WCHAR));
    for (const std::u16string* s : strings) {
        // An empty server takes no space, and its pointer in the record stays null. The other
        // strings are laid out even when empty, as a lone terminator.
        if (s != &info.server || !s->empty()) layout.reserveString(*s);
    }
    size_t needed = layout.offset();
    *pcbNeeded = static_cast<DWORD>(needed);
    if (!pPrinter || cbBuf < needed) return failWith(ERROR_INSUFFICIENT_BUFFER);

    PRINTER_INFO_2W record{};
    Packer out(pPrinter, sizeof(PRINTER_INFO_2W));
    if (!devMode.empty()) record.pDevMode = static_cast<DEVMODEW*>(out.putBytes(devMode, alignof(PRINTER_INFO_2W)));
    out.reserveBytes(0, alignof(WCHAR));
    record.pPrinterName = out.putString(printerName);
    record.pPortName = out.putString(info.port);
    record.pDriverName = out.putString(info.driver);
    if (!info.server.empty()) record.pServerName = out.putString(info.server);
    // The record is built locally and copied last, once its pointers into the buffer are known;
    // memcpy also asks no alignment of the caller's buffer.
    std::memcpy(pPrinter, &record, sizeof record);
    return TRUE;
}

extern "C" BOOL EngEnumForms(HANDLE hPrinter, DWORD dwLevel, BYTE* pForm, DWORD cbBuf,
                             DWORD* pcbNeeded, DWORD* pcReturned) {
    if (pcbNeeded) *pcbNeeded = 0;
    if (pcReturned) *pcReturned = 0;
    std::string name, folder;
    if (!printerFolder(hPrinter, name, folder)) return failWith(ERROR_INVALID_HANDLE);
    if (dwLevel != 1) return failWith(ERROR_INVALID_LEVEL);
    if (!pcbNeeded || !pcReturned) return failWith(ERROR_INVALID_PARAMETER);
    std::vector<Form> forms;
    if (!loadForms(folder, forms)) return failWith(ERROR_INVALID_DATA);

    // The records come first as an array, and the names follow in the same order.
    Packer layout(nullptr, forms.size() * sizeof(FORM_INFO_1W));
    for (const Form& f : forms) layout.reserveString(f.name);
    size_t needed = layout.offset();
    *pcbNeeded = static_cast<DWORD>(needed);
    // With no forms nothing is needed, so the call succeeds with 0 returned even when the buffer
    // is null.
    if (needed && (!pForm || cbBuf < needed)) return failWith(ERROR_INSUFFICIENT_BUFFER);

    Packer out(pForm, forms.size() * sizeof(FORM_INFO_1W));
    for (size_t i = 0; i < forms.size(); ++i) {
        FORM_INFO_1W record{forms[i].flags, out.putString(forms[i].name), forms[i].size, forms[i].area};
        std::memcpy(pForm + i * sizeof(FORM_INFO_1W), &record, sizeof record);
    }
    *pcReturned = static_cast<DWORD>(forms.size());
    return TRUE;
}

extern "C" int QVEng_SetPrinterInfo(HANDLE hPrinter, const char* driverName, const char* portName,
                                    const char* serverName) {
    std::string name, folder;
    std::u16string wide;
    if (!printerFolder(hPrinter, name, folder)) return 0;
    // The converted text is not used; the calls only check the names. Refusing control characters
    // keeps a line feed in one name from starting another key's line in the file.
    if (!validName(driverName, true, wide) || !validName(portName, true, wide) ||
        !validName(serverName, true, wide))
        return 0;
    // All three keys are written each time, with a null name stored as an empty value, so a call
    // never keeps an earlier name.
    std::string text = std::string("driver=") + (driverName ? driverName : "") + "\nport=" +
                       (portName ? portName : "") + "\nserver=" + (serverName ? serverName : "") + "\n";
    return writeSmallFile(hPrinter, folder + "/" + kInfoFile, text, true) ? 1 : 0;
}

extern "C" int QVEng_SetPrinterDevMode(HANDLE hPrinter, const void* devMode, size_t size) {
    std::string name, folder;
    if (!printerFolder(hPrinter, name, folder)) return 0;
    std::string path = folder + "/" + kDevModeFile;
    // Null or empty data removes the stored device mode, and a file that was already absent counts
    // as success. EngGetPrinter then leaves pDevMode null.
    if (!devMode || size == 0) return (std::remove(path.c_str()) == 0 || errno == ENOENT) ? 1 : 0;
    if (size > QVENG_MAX_DEVMODE) return 0;
    return writeSmallFile(hPrinter, path, std::string(static_cast<const char*>(devMode), size), false) ? 1 : 0;
}

// Replaces the whole list. The text is built completely before anything is written, so one bad
// name leaves the stored forms as they were.
extern "C" int QVEng_SetPrinterForms(HANDLE hPrinter, const QVEngForm* forms, size_t count) {
    std::string name, folder;
    if (!printerFolder(hPrinter, name, folder) || count > QVENG_MAX_FORMS || (count && !forms)) return 0;
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const QVEngForm& f = forms[i];
        std::u16string wide;
        if (!validName(f.name, false, wide)) return 0;
        char numbers[160];
        // The order must match what loadForms reads. A form "A4" with flags 1, size 210 by 297 and
        // an area covering all of it becomes 1, 210, 297, 0, 0, 210, 297 and A4, separated by
        // tabs.
        std::snprintf(numbers, sizeof numbers, "%u\t%d\t%d\t%d\t%d\t%d\t%d\t", static_cast<unsigned>(f.flags),
                      f.size.cx, f.size.cy, f.imageableArea.left, f.imageableArea.top, f.imageableArea.right,
                      f.imageableArea.bottom);
        text += numbers;
        text += f.name;
        text += '\n';
    }
    return writeSmallFile(hPrinter, folder + "/" + kFormsFile, text, true) ? 1 : 0;
}
