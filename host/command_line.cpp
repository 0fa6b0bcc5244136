#include "command_line.h"

#include <cstdio>
#include <cstring>

int usageError(const std::string& reason) {
    std::fprintf(stderr, "qvprint: %s (see qvprint --help)\n", reason.c_str());
    return kUsageStatus;
}

namespace {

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
    const OptionForm form = takeOne(args, i, name, value);
    if (form != OptionForm::None || !alias) return form;
    return takeOne(args, i, alias, value);
}
