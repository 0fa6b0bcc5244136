// The "printer" command of qvprint: printer create NAME [--model MODEL] and
// printer fonts NAME SOURCE FILE; and the checks of a printer's store that
// a job makes before it prints.
#pragma once

#include "engine/ddi.h"

#include <string>
#include <vector>

// Runs the command with the words that follow "printer"; the exit status
// (0 on success, else 1 after a one-line reason on stderr, 2 for words it
// does not understand).
int printerCommand(const std::vector<std::string>& args);

// What keeps the printer `name` of the store from printing a job as its
// store files say, in words for the user (naming the file), with the way
// out in `advice`; empty when nothing does, or when there is no such
// printer and no run is making it. A half-made printer (a create stopped
// before it ended left it), a folder without the files every printer has,
// a stored file whose seal does not match its bytes, and a stored file
// without a seal in a printer made with its files sealed are such.
std::string printerStoreProblem(const std::string& name, std::string& advice);
// How to make a damaged printer anew, as a command line: the store's folder
// is named when it is not the default one, and the model when it is known.
std::string remakeAdvice(const std::string& printerName, const std::string& model = std::string());
// Whether the open printer's files are its own (printer_ties.h): its values
// name it, and its data file is the one it was made with. Empty when they
// are (or the printer was made before its files were tied), with `model`
// its model when it is known; else the problem in words for the user,
// naming the file, with the way out in `advice`.
std::string printerTiesProblem(HANDLE printer, const std::string& name, std::string& model, std::string& advice);

// Whether every stored file of the printer is tied to this printer: the
// identity `printer create` gave it is in each file's seal. Empty when they
// are (or the printer was made before its files were tied); else the
// problem in words for the user, naming the file that another printer's
// folder (or a model) gave it, with the way out in `advice` (naming
// `model` when it is known).
std::string printerIdentityProblem(const std::string& name, const std::string& model, std::string& advice);
