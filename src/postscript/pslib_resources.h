// The texts of the PostScript resources the generator downloads.
#pragma once

#include <string_view>

namespace postscript {

// The standard procedure set: a dictionary expression that follows
// "/QV_Standard_Proc " and ends by running the initial drawing state.
std::string_view standardProcsetText();
// The compatibility procedure set that follows "/MS_Win35_Proc ".
std::string_view win35ProcsetText();
// The error-handler file resource.
std::string_view errorHandlerText();

}  // namespace postscript
