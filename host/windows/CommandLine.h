#pragma once

#include <string>
#include <vector>

namespace ledgora::host::win {

// The longest text a Windows string can hold; no argument is read beyond it.
inline constexpr std::size_t maxArgumentLength = 32767;

// UTF-8 for UTF-16 text, reading at most maxArgumentLength units. Text that is not valid UTF-16
// (an unpaired surrogate) gives the empty text, as does empty or null input.
std::string utf8FromUtf16(const wchar_t *text);

// The arguments of a Windows command line as UTF-8, without the first one (the program's name).
std::vector<std::string> commandLineArguments(const wchar_t *commandLine);

} // namespace ledgora::host::win
