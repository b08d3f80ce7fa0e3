#pragma once

#include <string>

namespace ledgora::host::win {

// True for an absolute http or https address with a host and no spaces or control characters.
bool isWebAddress(const std::wstring &address);

// Opens a web address in the user's browser. Anything else is refused: handed to the shell, a
// file path or another scheme could start a program.
bool openWebAddress(const std::wstring &address);

} // namespace ledgora::host::win
