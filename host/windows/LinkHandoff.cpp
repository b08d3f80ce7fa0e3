#include "LinkHandoff.h"

#include "CommandLine.h"
#include "HostApplication.h"
#include "Win32Window.h"

#include <algorithm>
#include <cctype>

namespace ledgora::host::win {

namespace {

std::wstring utf16FromUtf8(const std::string &text)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(
        CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8,
                        MB_ERR_INVALID_CHARS,
                        text.data(),
                        static_cast<int>(text.size()),
                        wide.data(),
                        length);
    return wide;
}

bool setStringValue(HKEY key, const wchar_t *name, const std::wstring &value)
{
    return RegSetValueExW(key,
                          name,
                          0,
                          REG_SZ,
                          reinterpret_cast<const BYTE *>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)))
           == ERROR_SUCCESS;
}

bool setKeyValues(const std::wstring &path, const wchar_t *name, const std::wstring &value)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER,
                        path.c_str(),
                        0,
                        nullptr,
                        0,
                        KEY_SET_VALUE,
                        nullptr,
                        &key,
                        nullptr)
        != ERROR_SUCCESS)
        return false;
    const bool ok = setStringValue(key, name, value);
    RegCloseKey(key);
    return ok;
}

} // namespace

bool isApplicationLink(const std::string &utf8)
{
    static const std::string prefix = "ledgora:";
    if (utf8.size() <= prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), utf8.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
    });
}

bool registerLinkScheme(const std::wstring &executablePath)
{
    const std::wstring root = std::wstring(L"Software\\Classes\\") + linkScheme;
    const std::wstring command = L"\"" + executablePath + L"\" \"%1\"";
    return setKeyValues(root, nullptr, L"URL:Ledgora Business")
           && setKeyValues(root, L"URL Protocol", L"")
           && setKeyValues(root + L"\\DefaultIcon", nullptr, L"\"" + executablePath + L"\",0")
           && setKeyValues(root + L"\\shell\\open\\command", nullptr, command);
}

bool handOverLink(const std::string &link)
{
    const std::wstring wide = utf16FromUtf8(link);
    if (wide.empty() || !isApplicationLink(link))
        return false;
    HWND running = FindWindowW(Win32Window::windowClassName(), applicationTitle);
    if (running == nullptr)
        return false;

    COPYDATASTRUCT payload{};
    payload.dwData = linkMessageTag;
    payload.cbData = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    payload.lpData = const_cast<wchar_t *>(wide.data());
    DWORD_PTR accepted = 0;
    // A running program that hangs must not hang this start as well.
    if (!SendMessageTimeoutW(running,
                             WM_COPYDATA,
                             0,
                             reinterpret_cast<LPARAM>(&payload),
                             SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             5000,
                             &accepted)
        || accepted != TRUE)
        return false;

    if (IsIconic(running))
        ShowWindow(running, SW_RESTORE);
    SetForegroundWindow(running);
    return true;
}

std::optional<std::string> linkFromMessage(UINT message, LPARAM lparam)
{
    if (message != WM_COPYDATA || lparam == 0)
        return std::nullopt;
    const auto *payload = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
    // Any program on the desktop can send this message: take only a bounded, well-formed link.
    if (payload->dwData != linkMessageTag || payload->lpData == nullptr || payload->cbData == 0
        || payload->cbData % sizeof(wchar_t) != 0
        || payload->cbData > maxArgumentLength * sizeof(wchar_t))
        return std::nullopt;
    const std::wstring wide(static_cast<const wchar_t *>(payload->lpData),
                            payload->cbData / sizeof(wchar_t));
    if (wide.find(L'\0') != std::wstring::npos)
        return std::nullopt;
    std::string link = utf8FromUtf16(wide.c_str());
    if (!isApplicationLink(link))
        return std::nullopt;
    return link;
}

} // namespace ledgora::host::win
