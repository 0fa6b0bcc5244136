/*
 * Locates and parses printer model descriptions, either into memory or into a live printer that
 * tests can use. The free functions return false and fill the caller's error string at the first
 * step that fails. ModelPrinter writes a description into its own temporary store, points the
 * engine's store setting at it and opens the printer there. That setting is shared by the whole
 * process, so fixtures that overlap must be destroyed in reverse order of creation for the right
 * directory to come back.
 */
#include "support/printer_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/testing.h"
#include "support/test_paths.h"

namespace qvtest {

std::string modelDescriptionPath(const std::string& model) {
    return sourceDir() + "/tools/models/" + model + ".model";
}

std::string builtModelFolder(const std::string& model) { return binDir() + "/models/" + model; }

bool readModel(qvmodel::Description& description, std::string& error, const std::string& model) {
    return qvmodel::readDescription(modelDescriptionPath(model), description, error);
}

bool buildModel(qvmodel::BuiltModel& built, std::string& error, const std::string& model) {
    qvmodel::Description description;
    return readModel(description, error, model) && qvmodel::buildModel(description, built, error);
}

bool readModelText(std::string& text, std::string& error, const std::string& model) {
    std::ifstream in(modelDescriptionPath(model), std::ios::binary);
    if (!in) {
        error = "cannot read " + modelDescriptionPath(model);
        return false;
    }
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool readModelVariant(qvmodel::Description& description, const std::string& from, const std::string& to,
                      std::string& error, const std::string& model) {
    std::string text;
    if (!readModelText(text, error, model)) return false;
    // Only the first occurrence changes: replacing "a" with "b" turns "a a" into "b a", so `from`
    // needs enough context to be unique.
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        error = "the model " + model + " holds no '" + from + "'";
        return false;
    }
    text.replace(at, from.size(), to);
    return qvmodel::parseDescription(text, description, error);
}

// previousStore_ is taken before make() switches the engine's store. When the model can't be read,
// handle_ stays null and ok() reports false.
ModelPrinter::ModelPrinter(const std::string& name, const std::string& model)
    : name_(name), previousStore_(QVEng_StoreDirectory()) {
    qvmodel::Description description;
    if (!readModel(description, error_, model)) return;
    make(description);
}

ModelPrinter::ModelPrinter(const std::string& name, const qvmodel::Description& description)
    : name_(name), previousStore_(QVEng_StoreDirectory()) {
    make(description);
}

void ModelPrinter::make(const qvmodel::Description& description) {
    // mkdtemp overwrites the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char pattern[] = "/tmp/qv-model-printer-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) {
        error_ = "no temporary directory";
        return;
    }
    // Set before anything is written, so the destructor removes the directory even when a later
    // step fails.
    store_ = dir;
    if (!qvmodel::writeModel(description, store_, name_, error_)) return;
    QVEng_SetStoreDirectory(store_.c_str());
    // The spooler file stays in the model's folder; its contents become the
    // printer's spooler information, as qvprint makes them.
    std::filesystem::remove(std::filesystem::path(store_) / name_ / qvmodel::kSpoolerFile);
    handle_ = QVEng_OpenPrinter(name_.c_str());
    if (!handle_) {
        error_ = "the model's printer does not open";
        return;
    }
    // The entries borrow the name pointers of description.forms, which must outlive the call that
    // passes them on.
    std::vector<QVEngForm> forms;
    for (const qvmodel::Form& f : description.forms)
        forms.push_back(QVEngForm{qvmodel::kBuiltInForm, f.name.c_str(), SIZEL{f.width, f.height},
                                  RECTL{0, 0, f.width, f.height}});
    if (!QVEng_SetPrinterInfo(handle_, description.driverName.c_str(), description.port.c_str(), nullptr) ||
        !QVEng_SetPrinterForms(handle_, forms.data(), forms.size())) {
        error_ = "the spooler information was refused";
        // Closed and nulled so that ok() turns false and the destructor doesn't close it again.
        QVEng_ClosePrinter(handle_);
        handle_ = nullptr;
    }
}

// The printer is closed and the earlier store restored before the files go. The error_code
// overload keeps a failed removal from throwing out of the destructor.
ModelPrinter::~ModelPrinter() {
    if (handle_) QVEng_ClosePrinter(handle_);
    QVEng_SetStoreDirectory(previousStore_.c_str());
    std::error_code ignored;
    if (!store_.empty()) std::filesystem::remove_all(store_, ignored);
}

HDEV ModelPrinter::device() const { return handle_ ? QVEng_PrinterDevice(handle_) : nullptr; }

}  // namespace qvtest
