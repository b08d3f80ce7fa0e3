#include "CommandLine.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

namespace ledgora::host::win {

namespace {

bool isHighSurrogate(wchar_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(wchar_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

std::string utf8FromUtf16(const wchar_t *text)
{
    if (text == nullptr)
        return {};
    std::size_t length = wcsnlen(text, maxArgumentLength);
    // A character whose two halves straddle the limit is left out whole: the cut is ours, and
    // half a character would make the whole argument invalid.
    if (length == maxArgumentLength && isHighSurrogate(text[length - 1])
        && isLowSurrogate(text[length]))
        --length;
    if (length == 0)
        return {};

    // The output is sized from the same bounded input that is converted, so a long argument
    // never carries padding past its converted text.
    const int inputLength = static_cast<int>(length);
    const int outputLength = WideCharToMultiByte(
        CP_UTF8, WC_ERR_INVALID_CHARS, text, inputLength, nullptr, 0, nullptr, nullptr);
    if (outputLength <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(outputLength), '\0');
    const int written = WideCharToMultiByte(
        CP_UTF8, WC_ERR_INVALID_CHARS, text, inputLength, utf8.data(), outputLength, nullptr, nullptr);
    if (written != outputLength)
        return {};
    return utf8;
}

std::vector<std::string> commandLineArguments(const wchar_t *commandLine)
{
    std::vector<std::string> arguments;
    if (commandLine == nullptr)
        return arguments;
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(commandLine, &count);
    if (argv == nullptr)
        return arguments;
    // The first argument is the program's own name.
    for (int i = 1; i < count; ++i)
        arguments.push_back(utf8FromUtf16(argv[i]));
    LocalFree(argv);
    return arguments;
}

} // namespace ledgora::host::win
