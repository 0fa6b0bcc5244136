/*
 * Takes options with their values out of an argument list and words the errors for command lines
 * that are not understood. A caller tries takeOption for each option it knows, with `i` on the
 * current word, and turns to unknownOption when none matches. The caller advances `i` past the
 * word it ends on.
 */
#include "command_line.h"

#include "job_description.h"

#include <cstdio>
#include <cstring>

int usageError(const std::string& reason) {
    std::fprintf(stderr, "qvprint: %s (see qvprint --help)\n", reason.c_str());
    return kUsageStatus;
}

namespace {

// Moves `i` only when the value is a word of its own. An empty value counts as missing in the
// joined form ("--printer="), but not as a separate empty word. `value` is left alone when the
// result is None.
OptionForm takeOne(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                   std::string& value) {
    const std::string& a = args[i];
    if (a == name) {
        if (i + 1 >= args.size()) return OptionForm::Missing;
        value = args[++i];
        return OptionForm::Value;
    }
    // "--name=VALUE" for a long option, "-nVALUE" for a short one.
    const bool isLong = name.size() > 2;
    const std::string prefix = isLong ? name + "=" : name;
    if (a.size() < prefix.size() || a.compare(0, prefix.size(), prefix) != 0) return OptionForm::None;
    value = a.substr(prefix.size());
    return value.empty() ? OptionForm::Missing : OptionForm::Value;
}

}  // namespace

OptionForm takeOption(const std::vector<std::string>& args, std::size_t& i, const char* name, std::string& value,
                      const char* alias) {
    // The alias is tried only on None, so a name that matched without its value stays Missing.
    const OptionForm form = takeOne(args, i, name, value);
    if (form != OptionForm::None || !alias) return form;
    return takeOne(args, i, alias, value);
}

namespace {

// The options of the commands, with the command line each belongs to.
struct CommandOption {
    // The spelling compared with the argument, dashes included, and shown in messages.
    const char* name;
    const char* usage;
};
constexpr CommandOption kCommandOptions[] = {
    {"--printer", "qvprint print JOB -o FILE --printer NAME"},
    {"--output", "qvprint print JOB -o FILE"},
    {"-o", "qvprint print JOB -o FILE"},
    {"--model", "qvprint printer create NAME --model MODEL"},
};

// Exact match only; null lets the caller go on to near spellings.
const CommandOption* commandOption(const std::string& name) {
    for (const CommandOption& o : kCommandOptions)
        if (name == o.name) return &o;
    return nullptr;
}

}  // namespace

std::string unknownOption(const std::string& arg, const std::vector<std::string>& options, bool beforeCommand) {
    // The option's name without its value ("--printer=office", "-ofile").
    std::string name = arg.substr(0, arg.find('='));
    // A joined value has no '=' to cut at, so "-ofile" is reduced to "-o" here. "--output" is
    // untouched, its second character being a dash.
    if (name.size() > 2 && name[0] == '-' && name[1] == 'o') name = "-o";
    if (beforeCommand) {
        if (const CommandOption* own = commandOption(name))
            return std::string(own->name) + " is an option of a command: it goes after the command, as in " +
                   own->usage;
        // The command options join the candidates so that a slip of one can be recognised. When
        // the nearest name is not in the table, the plain message below suggests from `options`
        // alone.
        std::vector<std::string> names = options;
        for (const CommandOption& o : kCommandOptions) names.emplace_back(o.name);
        const std::vector<std::string> near = job::nearestNames(name, names, 1);
        if (!near.empty())
            if (const CommandOption* meant = commandOption(near[0]))
                return "unknown option '" + arg + "' (did you mean " + meant->name +
                       "? it goes after the command, as in " + meant->usage + ")";
        return "unknown option '" + arg + "'" + job::didYouMean(name, options);
    }
    return "unknown option '" + arg + "'" + job::didYouMean(name, options);
}
