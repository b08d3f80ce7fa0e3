#include "WebAddress.h"

#include <windows.h>

#include <shellapi.h>

#include <cwctype>

namespace ledgora::host::win {

namespace {

bool startsWithIgnoringCase(const std::wstring &text, const std::wstring &prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::towlower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

} // namespace

bool isWebAddress(const std::wstring &address)
{
    std::size_t hostStart = 0;
    if (startsWithIgnoringCase(address, L"https://"))
        hostStart = 8;
    else if (startsWithIgnoringCase(address, L"http://"))
        hostStart = 7;
    else
        return false;
    if (address.size() <= hostStart || address[hostStart] == L'/' || address[hostStart] == L'\\')
        return false;
    for (wchar_t c : address) {
        if (c <= 0x20 || c == 0x7F || c == L'"')
            return false;
    }
    return true;
}

bool openWebAddress(const std::wstring &address)
{
    if (!isWebAddress(address))
        return false;
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values above 32 mean success.
    return result > 32;
}

} // namespace ledgora::host::win
