// qvprint printer create NAME [--model MODEL]: makes a printer of the store
// from a printer model.
// qvprint printer fonts NAME SOURCE FILE: installs a font-list file as one
// of the printer's mass-storage font sources (see installFonts below). A model is a folder <models>/<MODEL>/ written at
// build time by the model tool: the printer's data file, its default
// printer-data values (both copied into the new printer's folder as the
// engine keeps them) and a spooler file naming the driver, the port and the
// spooler forms (handed to the engine's spooler information).
#include "printer_command.h"

#include "command_line.h"
#include "driver_module.h"
#include "job_devmode.h"
#include "printer_ties.h"
#include "spool_folder.h"
#include "watermark_list.h"

#include "engine/testing.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultModel = "pcl5e-600";
constexpr const char* kModelsDirectory = "models";
constexpr const char* kModelsEnvironment = "QV_MODELS_DIR";
// What a model folder holds; the first two are copied as they are.
constexpr const char* kCopiedFiles[] = {"data-file.bin", "printer-data.bin"};
constexpr const char* kSpoolerFile = "spooler.txt";
// The driver's DEVMODE for the model's defaults, kept as the new printer's
// own with the printer's name in it.
constexpr const char* kDevModeFile = "devmode.bin";
constexpr std::size_t kFormFields = 9;  // "form", flags, 2 sizes, 4 area values, name
constexpr uintmax_t kLargestModelFile = 64ull * 1024 * 1024;

int fail(const std::string& reason) {
    std::fprintf(stderr, "qvprint: %s\n", reason.c_str());
    return 1;
}

// The folder of the models: $QV_MODELS_DIR, else "models" next to qvprint.
fs::path modelsDirectory() {
    if (const char* dir = std::getenv(kModelsEnvironment); dir && *dir) return fs::path(dir);
    return fs::path(defaultModulePath()).parent_path() / kModelsDirectory;
}

bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

struct SpoolerInfo {
    std::string driver;
    std::string port;
    std::vector<std::string> formNames;
    std::vector<QVEngForm> forms;
    std::vector<watermarks::Watermark> watermarks;
};

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

bool toLong(const std::string& text, LONG& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<LONG>(v);
    return true;
}

bool readSpoolerInfo(const fs::path& path, SpoolerInfo& info, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        if (line.empty()) continue;
        const std::vector<std::string> f = splitTabs(line);
        const std::string where = path.string() + " line " + std::to_string(lineNumber);
        if (f[0] == "driver" && f.size() == 2) {
            info.driver = f[1];
        } else if (f[0] == "port" && f.size() == 2) {
            info.port = f[1];
        } else if (f[0] == "model" && f.size() == 2) {
            // The model's name: nothing to keep.
        } else if (f[0] == "watermark" && f.size() >= 2) {
            // The name and the settings of its description (a model made
            // before these were kept gives the name alone).
            std::vector<watermarks::Watermark> one;
            std::string why;
            if (!watermarks::parseList(line.substr(line.find('\t') + 1), one, why) || one.size() != 1) {
                error = where + ": watermark: " + why.substr(why.find(": ") + 2);
                return false;
            }
            info.watermarks.push_back(std::move(one.front()));
        } else if (f[0] == "form" && f.size() == kFormFields) {
            LONG v[7] = {};
            for (int i = 0; i < 7; ++i) {
                if (!toLong(f[1 + i], v[i])) {
                    error = where + ": bad number '" + f[1 + i] + "'";
                    return false;
                }
            }
            QVEngForm form{};
            form.flags = static_cast<DWORD>(v[0]);
            form.size = SIZEL{v[1], v[2]};
            form.imageableArea = RECTL{v[3], v[4], v[5], v[6]};
            info.formNames.push_back(f[8]);
            info.forms.push_back(form);
        } else {
            error = where + ": not understood";
            return false;
        }
    }
    if (info.driver.empty() || info.port.empty()) {
        error = path.string() + " names no driver or no port";
        return false;
    }
    for (std::size_t i = 0; i < info.forms.size(); ++i) info.forms[i].name = info.formNames[i].c_str();
    return true;
}

// A printer is made in a hidden folder of the store and moved into its
// place whole: ".<name>.qvprint-create-p<process>-<6 characters>/<name>/".
// A run killed outright leaves that folder, never a printer folder with
// some of its files: a job on the printer names it, and the next create of
// the printer removes it once its process is gone.
constexpr const char* kStagingMark = ".qvprint-create-p";

// The process that made a staging folder of the printer `name`; 0 when
// `entry` is not the name of one.
long stagingOwner(const std::string& entry, const std::string& name) {
    const std::string head = "." + name + kStagingMark;
    if (entry.size() <= head.size() || entry.compare(0, head.size(), head) != 0) return 0;
    return spool::processOfNameEnd(entry, head.size());
}

bool processGone(long pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// The crc32 of a stored file's bytes without its seal (at most
// kLargestModelFile bytes): the same for the file sealed or not, with the
// printer's identity or without. False when it cannot be read.
bool storedBytesCrc(const fs::path& path, uint32_t& crc) {
    std::string bytes, identity;
    const int state = QVEng_ReadStoredFile(path.c_str(), kLargestModelFile, bytes, identity);
    if (state != QVENG_STORED_SEALED && state != QVENG_STORED_UNSEALED) return false;
    crc = static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                                      static_cast<uInt>(bytes.size())));
    return true;
}

struct Staging {
    fs::path folder;
    long owner;
};

// The staging folders of the printer `name` in the store.
std::vector<Staging> stagingFolders(const std::string& name) {
    std::vector<Staging> found;
    std::error_code ec;
    for (fs::directory_iterator it(QVEng_StoreDirectory(), ec), end; !ec && it != end; it.increment(ec)) {
        const long owner = stagingOwner(it->path().filename().string(), name);
        std::error_code ignored;
        if (owner && it->is_directory(ignored)) found.push_back({it->path(), owner});
    }
    return found;
}

// The files a printer's folder holds when `printer create` made it whole
// (of those every printer has had: printers made before may lack the
// DEVMODE and the watermark names).
constexpr const char* kWholePrinterFiles[] = {"data-file.bin", "printer-data.bin", "printer-info.txt", "forms.txt"};
// The stored files that end in a seal, each with the most bytes a file of
// its kind holds (its seal not counted): what is larger was not written by
// qvprint and is not read.
constexpr const char* kValuesFile = "printer-data.bin";
struct SealedFile {
    const char* name;
    std::size_t largest;
    bool text;
};
constexpr SealedFile kSealedFiles[] = {{"data-file.bin", kLargestModelFile, false},
                                       {kValuesFile, kLargestModelFile, false},
                                       {kDevModeFile, QVENG_MAX_DEVMODE, false},
                                       {"printer-info.txt", 64 * 1024, true},
                                       {"forms.txt", QVENG_MAX_FORMS * 512, true},
                                       {watermarks::kFile, watermarks::kLargestList, true}};

// The files a printer made now has, kWholePrinterFiles among them.
constexpr const char* kMadeFiles[] = {"data-file.bin", "printer-data.bin", "printer-info.txt", "forms.txt",
                                      kDevModeFile, watermarks::kFile};

// The files of kMadeFiles the folder lacks, as "a, b and c", when it lacks
// one of kWholePrinterFiles; empty otherwise.
std::string missingFiles(const fs::path& folder) {
    bool half = false;
    for (const char* file : kWholePrinterFiles) {
        std::error_code ec;
        half = half || !fs::exists(folder / file, ec);
    }
    if (!half) return std::string();
    std::vector<std::string> missing;
    for (const char* file : kMadeFiles) {
        std::error_code ec;
        if (!fs::exists(folder / file, ec)) missing.push_back(file);
    }
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i)
        list += (i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
    return list;
}

// The store option of a command line that works on this store.
std::string storeOption() {
    const std::string store = QVEng_StoreDirectory();
    return store == "printers" ? std::string() : " --store " + store;
}

int existsAlready(const std::string& name) {
    const fs::path folder = fs::path(QVEng_StoreDirectory()) / name;
    const std::string missing = missingFiles(folder);
    if (missing.empty()) return fail("a printer named '" + name + "' exists already");
    return fail("a printer named '" + name + "' exists already, half-made: its folder " + folder.string() +
                " lacks " + missing + " (a printer create that was stopped before it ended); remove the folder " +
                folder.string() + ", then run: qvprint" + storeOption() + " printer create " + name);
}

// A model's file or a new printer's that could not be opened or written
// for want of descriptors (`error`, or an open the engine noted) is
// neither missing nor damaged: the limit is named in `reason`'s place.
std::string orShortage(const std::string& name, std::string reason, int error = 0) {
    spool::noteOpenFailure(error);
    if (!spool::descriptorsRanOut()) return reason;
    return "the printer '" + name + "' was not made: its model's files and its own could not all be opened, " +
           spool::tooManyOpenFiles();
}

int createPrinter(const std::string& name, const std::string& model) {
    if (!QVEng_IsValidPrinterName(name.c_str())) return fail("'" + name + "' is not a valid printer name");
    if (!isPlainName(model)) return fail("'" + model + "' is not a model name");
    const fs::path modelFolder = modelsDirectory() / model;
    std::error_code ec;
    if (!fs::is_directory(modelFolder, ec)) {
        std::vector<std::string> names;
        for (fs::directory_iterator it(modelsDirectory(), ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec)) names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        std::string list;
        for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
        return fail("no printer model '" + model + "' in " + modelsDirectory().string() +
                    (list.empty() ? std::string(" (it holds no models)") : "; the models are: " + list));
    }
    for (const char* file : kCopiedFiles) {
        const fs::path source = modelFolder / file;
        if (!fs::is_regular_file(source, ec) || fs::file_size(source, ec) > kLargestModelFile ||
            QVEng_CheckStoredFile(source.c_str()) == QVENG_STORED_DAMAGED)
            return fail(orShortage(name, "the model '" + model + "' has no usable " + file));
    }
    SpoolerInfo info;
    std::string error;
    errno = 0;
    if (!readSpoolerInfo(modelFolder / kSpoolerFile, info, error)) return fail(orShortage(name, error, errno));

    const std::string store = QVEng_StoreDirectory();
    const fs::path folder = fs::path(store) / name;
    // The hidden folders that runs killed outright left go first, whether
    // the printer was made or not: one killed after it moved the printer
    // into its place leaves its folder empty beside the printer.
    for (const Staging& left : stagingFolders(name)) {
        if (!processGone(left.owner)) continue;
        // A create that ended well between the listing and now took its
        // folder away itself: nothing removed, nothing to tell.
        std::error_code ignored;
        const bool half = !fs::is_empty(left.folder, ignored);
        const std::uintmax_t removed = fs::remove_all(left.folder, ignored);
        if (half && removed != 0 && removed != static_cast<std::uintmax_t>(-1))
            std::fprintf(stderr, "qvprint: removed %s, the half-made printer '%s' of a create that was stopped\n",
                         left.folder.c_str(), name.c_str());
    }
    if (fs::exists(folder, ec)) return existsAlready(name);
    fs::create_directories(store, ec);

    // The printer is made in a hidden folder of its own, which stands as
    // the engine's store while the printer's files are written, and is moved
    // into its place whole: of several runs making one printer at once
    // exactly one moves it there. A stop signal from before the folder is
    // made is held until the printer is in its place or taken away again.
    sigset_t stops, previousMask;
    sigemptyset(&stops);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &previousMask);
    struct Restore {
        std::string store;
        sigset_t mask;
        ~Restore() {
            QVEng_SetStoreDirectory(store.c_str());
            pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        }
    } restore{store, previousMask};
    std::string pattern = (fs::path(store) / ("." + name + kStagingMark +
                                              std::to_string(static_cast<long>(::getpid())) + "-XXXXXX"))
                              .string();
    if (!::mkdtemp(pattern.data()))
        return fail("cannot make a folder for the new printer in " + store + ": " + std::strerror(errno));
    const fs::path staging = pattern;
    const fs::path made = staging / name;
    // From here a failure takes the half-made printer away again.
    auto undo = [&](const std::string& reason, int error = 0) {
        QVEng_SetStoreDirectory(store.c_str());
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return reason.empty() ? 1 : fail(orShortage(name, reason, error));
    };
    if (::mkdir(made.c_str(), 0777) != 0 || !QVEng_SetStoreDirectory(staging.c_str()))
        return undo("cannot make the printer folder in " + staging.string() + ": " + std::strerror(errno));
    for (const char* file : kCopiedFiles) {
        if (!fs::copy_file(modelFolder / file, made / file, fs::copy_options::overwrite_existing, ec))
            return undo("cannot copy " + std::string(file) + " into " + made.string(), ec.value());
    }
    {
        errno = 0;
        std::ofstream names(made / watermarks::kFile);
        const int opened = names ? 0 : errno;
        names << watermarks::listText(info.watermarks);
        if (!names.flush()) return undo("cannot write " + (made / watermarks::kFile).string(), opened);
    }
    HANDLE printer = QVEng_OpenPrinter(name.c_str());
    if (!printer) return undo("the model's printer-data values are damaged");
    // The printer's identity, in the seal of each of its files: a file
    // copied from another printer's folder (of the same name in another
    // store too) or from the model carries another or none. The files the
    // engine writes from here on carry it; the two copied or written here
    // are sealed with it.
    const bool tied = QVEng_TiePrinter(printer) != 0 &&
                      QVEng_TieStoredFile(printer, (made / "data-file.bin").c_str(), 0) != 0 &&
                      QVEng_TieStoredFile(printer, (made / watermarks::kFile).c_str(), 1) != 0;
    // What ties the printer's files to it: its name, its model and its data
    // file as copied.
    PrinterTies ties{name, model, 0};
    const std::string tiesText = storedBytesCrc(made / "data-file.bin", ties.dataFileCrc) ? printerTiesText(ties) : "";
    const bool tiesSet =
        !tiesText.empty() &&
        EngSetPrinterData(printer, reinterpret_cast<LPCWSTR>(kPrinterTiesValue), REG_BINARY,
                          reinterpret_cast<const BYTE*>(tiesText.data()), static_cast<DWORD>(tiesText.size())) ==
            ERROR_SUCCESS;
    const bool infoSet = QVEng_SetPrinterInfo(printer, info.driver.c_str(), info.port.c_str(), nullptr) != 0;
    const bool formsSet = QVEng_SetPrinterForms(printer, info.forms.data(), info.forms.size()) != 0;
    bool devModeSet = true;
    int devModeError = 0;
    if (fs::is_regular_file(modelFolder / kDevModeFile, ec) &&
        fs::file_size(modelFolder / kDevModeFile, ec) <= devmode::kLargest &&
        QVEng_CheckStoredFile((modelFolder / kDevModeFile).c_str()) != QVENG_STORED_DAMAGED) {
        errno = 0;
        std::ifstream in(modelFolder / kDevModeFile, std::ios::binary);
        if (!in) devModeError = errno;
        devmode::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The DEVMODE without the seal it is stored with (the new printer's
        // is sealed when it is stored).
        bytes.resize(std::min(bytes.size(), devmode::statedSize(bytes)));
        std::u16string wide;
        if (!job::utf8ToUtf16(name, wide)) wide.clear();
        devmode::setDeviceName(bytes, wide);
        devModeSet = !bytes.empty() && QVEng_SetPrinterDevMode(printer, bytes.data(), bytes.size()) != 0;
    }
    QVEng_ClosePrinter(printer);
    if (!tied) return undo("cannot tie the printer's files to it");
    if (!tiesSet) return undo("cannot store the printer's name and model in its printer-data values");
    if (!infoSet) return undo("cannot store the printer's spooler information");
    if (!formsSet) return undo("cannot store the printer's forms");
    if (!devModeSet) return undo("cannot store the printer's DEVMODE", devModeError);
    // Stopped meanwhile: the printer is not made.
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0)
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            if (sigismember(&pending, signal)) return undo("the printer '" + name + "' was not made: stopped by " +
                                                           "signal " + std::to_string(signal));
    QVEng_SetStoreDirectory(store.c_str());
    int moved = ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE);
    if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system that cannot move without replacing: the name is
        // taken by an empty folder made exclusively, which the printer then
        // replaces.
        moved = ::mkdir(folder.c_str(), 0777);
        if (moved == 0 && (moved = ::rename(made.c_str(), folder.c_str())) != 0) ::rmdir(folder.c_str());
    }
    if (moved != 0) {
        const int error = errno;
        if (error == EEXIST || error == ENOTEMPTY) {
            undo("");
            return existsAlready(name);
        }
        return undo("cannot move the new printer into " + folder.string() + ": " + std::strerror(error));
    }
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    return 0;
}

// A signal that stops qvprint while its install runs; the install is
// stopped with it and put right before qvprint ends.
volatile sig_atomic_t g_stopSignal = 0;
void onStopSignal(int signal) { g_stopSignal = signal; }

// Runs the tool with `words`; its exit status as waitpid gives it, or -1
// when it could not run. The tool dies with qvprint (even one killed
// outright); a SIGTERM, SIGINT or SIGHUP to qvprint stops it first.
int runTool(const std::string& tool, std::vector<std::string> words, int& stoppedBy, bool quiet = false) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) _exit(127);
        // The tool ends as a signal would end it, whatever qvprint ignores.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        if (quiet) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, STDOUT_FILENO);
        }
        ::execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    for (;;) {
        if (::waitpid(child, &status, 0) >= 0) break;
        if (errno != EINTR) return -1;
        if (g_stopSignal && !stoppedBy) {
            stoppedBy = g_stopSignal;
            ::kill(child, SIGKILL);
        }
    }
    if (g_stopSignal && !stoppedBy) stoppedBy = g_stopSignal;
    return status;
}

// The font lists are the driver's own stored objects, made by the driver's
// code: the model tool (qvmodel, next to qvprint), which is linked with the
// driver as a configuration program is, copies the file into the printer's
// folder, names it in the source's printer-data value and rebuilds the
// printer's "AddedFonts".
int installFonts(const std::vector<std::string>& args) {
    if (args.size() != 4) return usageError("'printer fonts' needs a printer name, a font source and a list file");
    if (!QVEng_IsValidPrinterName(args[1].c_str())) return fail("'" + args[1] + "' is not a valid printer name");
    const std::string tool = (fs::path(defaultModulePath()).parent_path() / "qvmodel").string();
    struct sigaction action {}, saved[3];
    action.sa_handler = &onStopSignal;
    sigemptyset(&action.sa_mask);
    const int stops[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i) sigaction(stops[i], &action, &saved[i]);
    int stoppedBy = 0;
    const int status = runTool(tool, {tool, "fonts", QVEng_StoreDirectory(), args[1], args[2], args[3]}, stoppedBy);
    if (status == -1) return fail("cannot run " + tool);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return fail("cannot run " + tool);
    // The tool has said why it failed.
    if (WIFEXITED(status)) return WEXITSTATUS(status) == 0 && !stoppedBy ? 0 : 1;
    // Killed: the list files go back to those the printer's values name.
    const int signal = stoppedBy ? stoppedBy : WTERMSIG(status);
    int ignored = 0;
    const int recovered = runTool(tool, {tool, "fonts-recover", QVEng_StoreDirectory(), args[1]}, ignored, true);
    const bool putRight = recovered != -1 && WIFEXITED(recovered) && WEXITSTATUS(recovered) == 0;
    const std::string what = std::string(stoppedBy ? "qvprint was stopped by " : "the install (") +
                             (stoppedBy ? "" : tool + ") was killed by ") + "signal " + std::to_string(signal) +
                             " (" + sigdescr_np(signal) + ")";
    const int result = fail("font source " + args[2] + " of the printer '" + args[1] + "' was not installed: " +
                            what + (putRight ? "; the printer's font lists are as they were"
                                             : "; the next install puts the printer's font lists right"));
    if (stoppedBy) {
        for (int i = 0; i < 3; ++i) sigaction(stops[i], &saved[i], nullptr);
        ::raise(stoppedBy);
    }
    return result;
}

}  // namespace

std::string remakeAdvice(const std::string& printerName, const std::string& model) {
    const fs::path folder = fs::path(QVEng_StoreDirectory()) / printerName;
    return "make it anew: remove the folder " + folder.string() + ", then run: qvprint" + storeOption() +
           " printer create " + printerName + (model.empty() ? std::string() : " --model " + model);
}

std::string printerTiesProblem(HANDLE printer, const std::string& name, std::string& model, std::string& advice) {
    model.clear();
    advice.clear();
    const fs::path folder = fs::path(QVEng_StoreDirectory()) / name;
    const std::string values = (folder / "printer-data.bin").string();
    std::vector<uint8_t> bytes(kLargestPrinterTies);
    DWORD type = 0, needed = 0;
    const DWORD got = EngGetPrinterData(printer, reinterpret_cast<LPCWSTR>(kPrinterTiesValue), &type, bytes.data(),
                                        static_cast<DWORD>(bytes.size()), &needed);
    // A printer made before its files were tied: nothing to hold them to.
    if (got == ERROR_FILE_NOT_FOUND) return std::string();
    PrinterTies ties;
    const std::string refused = "the printer '" + name + "' cannot be used: ";
    if (got != ERROR_SUCCESS || !parsePrinterTies(bytes.data(), needed, ties)) {
        advice = remakeAdvice(name);
        return refused + "its printer-data file " + values +
               " holds a record of the printer's name and model that cannot be read; nothing was sent";
    }
    if (ties.printer != name) {
        advice = remakeAdvice(name);
        return refused + "its printer-data file " + values + " belongs to the printer '" + ties.printer +
               "' (copied from that printer's folder, or the folder was renamed); nothing was sent";
    }
    model = ties.model;
    advice = remakeAdvice(name, model);
    const fs::path dataFile = folder / "data-file.bin";
    uint32_t crc = 0;
    if (!storedBytesCrc(dataFile, crc)) return refused + "its data file " + dataFile.string() + " cannot be read; nothing was sent";
    if (crc != ties.dataFileCrc)
        return refused + "its data file " + dataFile.string() + " is not the one it was made with from the model " +
               model + " (the data file of another printer or model was put in its place); nothing was sent";
    advice.clear();
    return std::string();
}

std::string printerStoreProblem(const std::string& name, std::string& advice) {
    advice.clear();
    const fs::path folder = fs::path(QVEng_StoreDirectory()) / name;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        for (const Staging& left : stagingFolders(name)) {
            if (!processGone(left.owner))
                return "the printer '" + name + "' is being made (by qvprint process " + std::to_string(left.owner) +
                       "): print when it is made";
            advice = "make it anew: run: qvprint" + storeOption() + " printer create " + name +
                     " (it removes that folder)";
            return "the printer '" + name + "' was never made whole: a printer create that was stopped before it "
                   "ended left it half-made in " + left.folder.string();
        }
        return std::string();
    }
    advice = remakeAdvice(name);
    if (const std::string missing = missingFiles(folder); !missing.empty())
        return "the printer '" + name + "' is half-made: its folder " + folder.string() + " lacks " + missing +
               " (a printer create that was stopped before it ended, or files taken away); nothing was sent";
    // A printer made with its files sealed (its values file of version 2)
    // has every file sealed: one without a seal was put there or written by
    // another program, and is not read as an older printer's. A printer made
    // before its files were tied to it may have its watermark names
    // unsealed: they were not sealed then.
    std::string valuesBytes, valuesIdentity;
    const int valuesState = QVEng_ReadStoredFile((folder / kValuesFile).c_str(), kLargestModelFile, valuesBytes,
                                                 valuesIdentity);
    const bool sealedPrinter = valuesState == QVENG_STORED_SEALED;
    const bool tiedPrinter = sealedPrinter && !valuesIdentity.empty();
    const std::string refused = "the printer '" + name + "' cannot be used: its file ";
    for (const SealedFile& file : kSealedFiles) {
        const std::string path = (folder / file.name).string();
        std::string bytes, identity;
        const int state = QVEng_ReadStoredFile(path.c_str(), file.largest, bytes, identity);
        if (state == QVENG_STORED_DAMAGED)
            return refused + path + " is damaged (its bytes no longer match the seal they were stored with); nothing "
                   "was sent";
        if (state == QVENG_STORED_NOT_FILE)
            return refused + path + " is not a regular file (a FIFO, a folder or a device stands in its place); "
                   "nothing was sent";
        if (state == QVENG_STORED_TOO_LARGE)
            return refused + path + " is larger than such a file can be (at most " + std::to_string(file.largest) +
                   " bytes): it was damaged or put there by another program; nothing was sent";
        const bool mayLackSeal = file.name == std::string(watermarks::kFile) && !tiedPrinter;
        if (state == QVENG_STORED_UNSEALED && sealedPrinter && !mayLackSeal) {
            if (bytes.empty())
                return "the printer '" + name + "' is damaged: its file " + path +
                       " is empty (emptied by another program); nothing was sent";
            return refused + path +
                   " has no seal, though the printer's files are sealed (it was cut short, or written or put there "
                   "by another program); nothing was sent";
        }
    }
    advice.clear();
    return std::string();
}

std::string printerIdentityProblem(const std::string& name, const std::string& model, std::string& advice) {
    advice.clear();
    const fs::path folder = fs::path(QVEng_StoreDirectory()) / name;
    struct Found {
        std::string path;
        std::string identity;
    };
    std::vector<Found> found;
    std::string valuesIdentity;
    bool tied = false;
    for (const SealedFile& file : kSealedFiles) {
        std::string bytes, identity;
        const std::string path = (folder / file.name).string();
        const int state = QVEng_ReadStoredFile(path.c_str(), file.largest, bytes, identity);
        if (state != QVENG_STORED_SEALED && state != QVENG_STORED_UNSEALED) continue;
        if (file.name == std::string(kValuesFile)) valuesIdentity = identity;
        tied = tied || !identity.empty();
        found.push_back({path, identity});
    }
    // A printer made before its files were tied to it: nothing to hold
    // them to.
    if (!tied) return std::string();
    // The identity most of its files carry is the printer's; of two as
    // many, its values file's.
    std::map<std::string, int> counts;
    for (const Found& f : found) ++counts[f.identity];
    std::string own = valuesIdentity;
    for (const auto& [identity, count] : counts)
        if (count > counts[own]) own = identity;
    // The values file first when it is not the printer's: it names the
    // model, and what it says is not this printer's then.
    std::vector<const Found*> strangers;
    for (const Found& f : found)
        if (f.identity != own) strangers.insert(f.identity == valuesIdentity ? strangers.begin() : strangers.end(), &f);
    if (strangers.empty()) return std::string();
    advice = remakeAdvice(name, valuesIdentity == own ? model : std::string());
    std::string others;
    for (std::size_t i = 1; i < strangers.size(); ++i) others += (i == 1 ? "" : ", ") + strangers[i]->path;
    const std::string also = others.empty() ? std::string()
                                            : " (" + others + (strangers.size() > 2 ? " are" : " is") +
                                                  " not its own either)";
    const std::string refused = "the printer '" + name + "' cannot be used: its file " + strangers.front()->path;
    if (strangers.front()->identity.empty())
        return refused + " is not tied to it, though its other files are" + also +
               ": it was put there from a model or from a printer made by an earlier qvprint; nothing was sent";
    if (own.empty())
        return refused + " is tied to another printer, though its other files are tied to none" + also +
               ": it was copied from another printer's folder; nothing was sent";
    return refused + " was made for another printer than its other files" + also +
           ": it was copied from another printer's folder (one of the same name in another store, or of another "
           "name); nothing was sent";
}

int printerCommand(const std::vector<std::string>& args) {
    if (args.empty()) return usageError("'printer' needs a subcommand");
    if (args[0] == "fonts") return installFonts(args);
    if (args[0] != "create") return usageError("unknown printer subcommand '" + args[0] + "'");
    std::string name, model = kDefaultModel;
    bool modelGiven = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        if (const OptionForm m = takeOption(args, i, "--model", value); m != OptionForm::None) {
            if (m == OptionForm::Missing || modelGiven) return usageError("--model needs one model name");
            model = value;
            modelGiven = true;
        } else if (!a.empty() && a[0] == '-') {
            return usageError(unknownOption(a, {"--model"}, false));
        } else if (name.empty()) {
            name = a;
        } else {
            return usageError("unexpected argument '" + a + "'");
        }
    }
    if (name.empty()) return usageError("'printer create' needs a printer name");
    return createPrinter(name, model);
}
