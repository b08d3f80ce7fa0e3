#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace ledgora::host::win {

// Links that open the application use the "ledgora:" scheme. Windows starts the executable with
// the link as its argument; a program that is already running receives the link from that second
// start through WM_COPYDATA and the second start ends.

inline constexpr const wchar_t *linkScheme = L"ledgora";
// Marks our payload among the WM_COPYDATA messages a window may receive.
inline constexpr ULONG_PTR linkMessageTag = 0x4C444C4B; // "LDLK"

// True for text that starts with "ledgora:" (any case).
bool isApplicationLink(const std::string &utf8);

// Registers the scheme for the current user, opening links with this executable. The command
// quotes the link, so a link never adds arguments of its own.
bool registerLinkScheme(const std::wstring &executablePath);

// Gives the link to the running main window and brings it to the front. False when no window of
// the program runs or it did not take the link.
bool handOverLink(const std::string &link);

// The link a WM_COPYDATA message from handOverLink carries; nothing for any other message or for
// a payload that is not a well-formed application link.
std::optional<std::string> linkFromMessage(UINT message, LPARAM lparam);

} // namespace ledgora::host::win
