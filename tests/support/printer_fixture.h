// Printer fixtures made from the printer models, with the model tool's own
// code: a model built in memory (the chain, maps and printer-data objects a
// device would load), and a scratch printer store holding a printer made
// from a model the way `qvprint printer create` makes one (data file,
// printer-data values, spooler information and forms).
#pragma once

#include <string>

#include "engine/ddi.h"
#include "model_builder.h"
#include "model_description.h"

namespace qvtest {

// The default model: the 600-dpi monochrome PCL 5e printer with PJL.
inline constexpr const char* kDefaultModel = "pcl5e-600";

// The description file of a model (tools/models/<model>.model), and the
// folder the build wrote the model to (bin/models/<model>).
std::string modelDescriptionPath(const std::string& model = kDefaultModel);
std::string builtModelFolder(const std::string& model = kDefaultModel);

// Reads a model's description; false with the reason in `error`.
bool readModel(qvmodel::Description& description, std::string& error, const std::string& model = kDefaultModel);

// Builds a model in memory; false with the reason in `error`.
bool buildModel(qvmodel::BuiltModel& built, std::string& error, const std::string& model = kDefaultModel);

// The text of a model's description, for tests that build a variant of it
// (false with the reason in `error`).
bool readModelText(std::string& text, std::string& error, const std::string& model = kDefaultModel);

// A variant of a model: its description's text with `from` (which must be
// there) replaced by `to`, read; false with the reason in `error`.
bool readModelVariant(qvmodel::Description& description, const std::string& from, const std::string& to,
                      std::string& error, const std::string& model = kDefaultModel);

// A scratch printer store (a new temporary directory, made the engine's
// store while the fixture lives) with one printer made from a model, open.
class ModelPrinter {
public:
    explicit ModelPrinter(const std::string& name = "Model Printer", const std::string& model = kDefaultModel);
    // A printer made from a description (a variant of a model).
    ModelPrinter(const std::string& name, const qvmodel::Description& description);
    ~ModelPrinter();
    ModelPrinter(const ModelPrinter&) = delete;
    ModelPrinter& operator=(const ModelPrinter&) = delete;

    // False (with the reason) when the printer could not be made.
    bool ok() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    const std::string& store() const { return store_; }
    HANDLE handle() const { return handle_; }
    HDEV device() const;

private:
    void make(const qvmodel::Description& description);

    std::string name_;
    std::string store_;
    std::string previousStore_;
    std::string error_;
    HANDLE handle_ = nullptr;
};

}  // namespace qvtest
