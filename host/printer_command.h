// The "printer" command of qvprint: printer create NAME [--model MODEL] and
// printer fonts NAME SOURCE FILE.
#pragma once

#include <string>
#include <vector>

// Runs the command with the words that follow "printer"; the exit status
// (0 on success, else 1 after a one-line reason on stderr).
int printerCommand(const std::vector<std::string>& args);

// The file of a printer's folder that names, one a line, the watermarks the
// printer keeps (written from the model when the printer is made; a printer
// made before has none, and its jobs' watermark names go unchecked).
inline constexpr const char* kWatermarksFile = "watermarks.txt";
