#pragma once

#include "AppExport.h"

#include <QChar>
#include <QList>
#include <QString>

#include <optional>

namespace ledgora::escpos {

// A character table a receipt printer can be switched to (ESC t n). The lower half of every table
// is ASCII; the upper half differs, and no table holds every currency symbol (₦, ₵, ₹ and the
// right-to-left ones are in none of them).
struct CodePage
{
    QString key;  // what the setting stores: "PC437"
    QString name; // what the setting shows: "PC437 (USA, Europe)"
    int number = 0; // n of ESC t n on Epson-compatible printers
};

// The tables offered, PC437 first (the one printers start with).
LEDGORA_APP_EXPORT const QList<CodePage> &codePages();
// The table of that key; PC437 for an unknown one.
LEDGORA_APP_EXPORT const CodePage &codePage(const QString &key);

// The byte for `c` in the table, or nothing when the table lacks it. Control characters have no
// byte: they would be read as commands.
LEDGORA_APP_EXPORT std::optional<char> encodeChar(const CodePage &page, QChar c);
// The character a byte prints in the table (a null character for an unused byte or a control).
LEDGORA_APP_EXPORT QChar decodeByte(const CodePage &page, unsigned char byte);

} // namespace ledgora::escpos
