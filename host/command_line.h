// What qvprint's commands share in reading their command lines: the usual
// forms of an option with a value, and the exit status of a command line
// qvprint does not understand.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The exit status of a command line that is not understood (an unknown
// command or option, a missing or extra argument): 2, as the shells' own
// utilities answer; 1 stays for a command that was understood and failed.
inline constexpr int kUsageStatus = 2;

// Writes "qvprint: REASON (see qvprint --help)" to standard error; the usage
// status.
int usageError(const std::string& reason);

enum class OptionForm {
    None,     // args[i] is not the option
    Value,    // it is, with its value (i is moved to the option's last word)
    Missing,  // it is, without a value
};

// Whether args[i] is the option `name` ("--printer", "-o") with its value:
// a long option as "--printer NAME" or "--printer=NAME", a short one as
// "-o FILE" or "-oFILE"; `alias` (when not null) is a long name for the
// same option ("--output" for "-o").
OptionForm takeOption(const std::vector<std::string>& args, std::size_t& i, const char* name, std::string& value,
                      const char* alias = nullptr);

// The words for an unknown option `arg` given where `options` are taken
// ("unknown option '--printr' (did you mean --printer?)"). Before the
// command (`beforeCommand`), an option of a command, or a slip of one, is
// said to go after the command, with the command line it belongs to.
std::string unknownOption(const std::string& arg, const std::vector<std::string>& options, bool beforeCommand);
