// The "printer" command of qvprint: printer create NAME [--model MODEL] and
// printer fonts NAME SOURCE FILE.
#pragma once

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
// and a stored file whose seal does not match its bytes are such.
std::string printerStoreProblem(const std::string& name, std::string& advice);
// How to make a damaged printer anew, as a command line: the store's folder
// is named when it is not the default one.
std::string remakeAdvice(const std::string& printerName);

// The file of a printer's folder that names, one a line, the watermarks the
// printer keeps (written from the model when the printer is made; a printer
// made before has none, and its jobs' watermark names go unchecked).
inline constexpr const char* kWatermarksFile = "watermarks.txt";
