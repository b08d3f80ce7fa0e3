// Text that reaches the host from outside: the command line, web addresses to open, and links
// handed over by a second start.
#include "CommandLine.h"
#include "LinkHandoff.h"
#include "TestHarness.h"
#include "WebAddress.h"

#include <windows.h>

#include <vector>

using namespace ledgora::host::win;

namespace {

struct CommandLineRow
{
    const char *name;
    std::wstring commandLine;
    std::vector<std::string> expected;
};

void commandLineArgumentsAreUtf8()
{
    const std::wstring longArgument(40000, L'a');
    // The limit falls between the two halves of a character: the character is left out whole.
    std::wstring splitPair(maxArgumentLength - 1, L'b');
    splitPair += L"\xD83D\xDE00";

    const std::vector<CommandLineRow> rows = {
        {"ASCII, quoting and the program name dropped",
         L"C:\\Apps\\LedgoraBusiness.exe alpha \"two words\" a\\\"quote",
         {"alpha", "two words", "a\"quote"}},
        {"non-ASCII", L"prog.exe Gr\u00FC\u00DFe \u6771\u4EAC \xD83D\xDE00",
         {"Gr\xC3\xBC\xC3\x9F" "e", "\xE6\x9D\xB1\xE4\xBA\xAC", "\xF0\x9F\x98\x80"}},
        {"empty argument stays in its place", L"prog.exe \"\" next", {"", "next"}},
        {"no arguments", L"prog.exe", {}},
        {"unpaired high surrogate becomes empty", L"prog.exe a\xD800z ok", {"", "ok"}},
        {"unpaired low surrogate becomes empty", L"prog.exe \xDC00 ok", {"", "ok"}},
        {"over-long argument is read to the limit",
         L"prog.exe " + longArgument,
         {std::string(maxArgumentLength, 'a')}},
        {"limit inside a surrogate pair", L"prog.exe " + splitPair,
         {std::string(maxArgumentLength - 1, 'b')}},
    };
    for (const CommandLineRow &row : rows) {
        const std::vector<std::string> arguments = commandLineArguments(row.commandLine.c_str());
        if (arguments.size() != row.expected.size()) {
            harness::fail(__FILE__, __LINE__,
                          std::string(row.name) + ": " + std::to_string(arguments.size())
                              + " arguments, expected " + std::to_string(row.expected.size()));
            continue;
        }
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            if (arguments[i] != row.expected[i])
                harness::fail(__FILE__, __LINE__,
                              std::string(row.name) + ": argument " + std::to_string(i) + " is "
                                  + harness::show(arguments[i].substr(0, 40)) + " ("
                                  + std::to_string(arguments[i].size()) + " bytes), expected "
                                  + harness::show(row.expected[i].substr(0, 40)) + " ("
                                  + std::to_string(row.expected[i].size()) + " bytes)");
        }
    }
    CHECK_EQ(utf8FromUtf16(nullptr), std::string());
}

void onlyWebAddressesAreOpened()
{
    const struct
    {
        std::wstring address;
        bool accepted;
    } rows[] = {
        {L"https://ledgora.example/help?topic=till#top", true},
        {L"HTTP://ledgora.example", true},
        {L"http://127.0.0.1:8080/", true},
        {L"https://", false},
        {L"https:///etc", false},
        {L"file:///C:/Windows/System32/calc.exe", false},
        {L"C:\\Windows\\System32\\calc.exe", false},
        {L"calc.exe", false},
        {L"mailto:owner@ledgora.example", false},
        {L"javascript:alert(1)", false},
        {L"https://ledgora.example/a b", false},
        {L"https://ledgora.example/\"--flag", false},
        {L"https://ledgora.example/\n", false},
        {L"", false},
    };
    for (const auto &row : rows) {
        if (isWebAddress(row.address) != row.accepted)
            harness::fail(__FILE__, __LINE__,
                          utf8FromUtf16(row.address.c_str())
                              + (row.accepted ? " refused" : " accepted"));
    }
    // Refused before the shell is asked.
    CHECK(!openWebAddress(L"file:///C:/Windows/System32/calc.exe"));
}

LPARAM payload(COPYDATASTRUCT &data, ULONG_PTR tag, const std::wstring &text)
{
    data.dwData = tag;
    data.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t *>(text.data());
    return reinterpret_cast<LPARAM>(&data);
}

void handedOverLinksAreChecked()
{
    CHECK(isApplicationLink("ledgora://sale/42"));
    CHECK(isApplicationLink("LEDGORA:open"));
    CHECK(!isApplicationLink("ledgora:"));
    CHECK(!isApplicationLink("https://ledgora.example"));
    CHECK(!isApplicationLink("--ledgora:x"));

    constexpr ULONG_PTR tag = linkMessageTag;
    COPYDATASTRUCT data{};
    const std::wstring link = L"ledgora://customer/7";
    CHECK(linkFromMessage(WM_COPYDATA, payload(data, tag, link)) == std::string("ledgora://customer/7"));
    CHECK(!linkFromMessage(WM_SETTEXT, payload(data, tag, link)));
    CHECK(!linkFromMessage(WM_COPYDATA, payload(data, tag + 1, link)));
    CHECK(!linkFromMessage(WM_COPYDATA, payload(data, tag, L"https://elsewhere.example")));
    CHECK(!linkFromMessage(WM_COPYDATA, payload(data, tag, std::wstring(L"ledgora:a\0b", 11))));
    CHECK(!linkFromMessage(WM_COPYDATA, payload(data, tag, L"ledgora:\xD800")));
    const std::wstring tooLong = L"ledgora:" + std::wstring(maxArgumentLength, L'x');
    CHECK(!linkFromMessage(WM_COPYDATA, payload(data, tag, tooLong)));
    payload(data, tag, link);
    data.cbData -= 1; // half a character
    CHECK(!linkFromMessage(WM_COPYDATA, reinterpret_cast<LPARAM>(&data)));
    CHECK(!linkFromMessage(WM_COPYDATA, 0));
}

} // namespace

int wmain()
{
    const harness::TestCase cases[] = {
        {"command line arguments are UTF-8", &commandLineArgumentsAreUtf8},
        {"only web addresses are opened", &onlyWebAddressesAreOpened},
        {"handed-over links are checked", &handedOverLinksAreChecked},
    };
    return harness::runAll(cases);
}
