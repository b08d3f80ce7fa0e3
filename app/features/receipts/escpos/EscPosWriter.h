#pragma once

#include "features/receipts/escpos/CodePages.h"
#include "AppExport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ledgora::escpos {

// The commands of ESC/POS this till sends.
namespace command {
inline constexpr char esc = 0x1B;
inline constexpr char gs = 0x1D;
inline constexpr char dle = 0x10;
inline constexpr char eot = 0x04;
} // namespace command

// What the printer can print on one line and with which characters.
struct TextRules
{
    int columns = 48;          // 32 on 58 mm paper, 42 or 48 on 80 mm
    CodePage codePage = codePages().first();
    QString currencySymbol;    // "₦"
    QString currencyCode;      // "NGN": printed instead of a symbol the table lacks
};

// `text` made of characters the printer's table holds, one character per column: direction marks
// are dropped; a currency symbol the table lacks (or a right-to-left one, which a printer writing
// left to right cannot show) becomes the currency code ("₦1,250" -> "NGN 1,250"); typographic signs
// become their plain forms ("×" -> "x", "•" -> "*"); accented letters the table lacks lose their
// accent; anything else becomes "?".
LEDGORA_APP_EXPORT QString printableText(const QString &text, const TextRules &rules);

// Word wrap to `columns`; a word longer than a line is cut. Never empty: an empty text is one empty line.
LEDGORA_APP_EXPORT QStringList wrapText(const QString &text, int columns);

// A label at the left and a value at the right of `columns`: one line when both fit, else the label
// wrapped and the value right-aligned on the last line (or on a line of its own).
LEDGORA_APP_EXPORT QStringList pairLines(const QString &label, const QString &value, int columns);

// Builds one print job. Texts pass through printableText and are wrapped to the line.
class LEDGORA_APP_EXPORT EscPosWriter
{
public:
    enum class Align { left = 0, centre = 1, right = 2 };

    explicit EscPosWriter(TextRules rules);

    const TextRules &rules() const { return m_rules; }

    // ESC @ and ESC t: the printer's defaults, then the code page.
    EscPosWriter &initialise();
    EscPosWriter &align(Align alignment);   // ESC a
    EscPosWriter &bold(bool on);            // ESC E
    EscPosWriter &doubleHeight(bool on);    // GS ! (height only, so the line keeps its columns)
    EscPosWriter &text(const QString &text); // wrapped lines, each ended by LF
    EscPosWriter &pair(const QString &label, const QString &value);
    EscPosWriter &rule(QChar c = QLatin1Char('-'));
    EscPosWriter &feed(int lines);          // ESC d
    // CODE128 (GS k 73) of digits or ASCII, code set B, the human-readable text left to the caller.
    EscPosWriter &barcode128(const QByteArray &data);
    EscPosWriter &cut();                    // GS V 66: feed to the cutter and cut (partial)
    // ESC p: the drawer kick on connector pin 2 or pin 5.
    EscPosWriter &pulse(int pin);
    EscPosWriter &raw(const QByteArray &bytes);

    QByteArray bytes() const { return m_bytes; }

private:
    void writeLine(const QString &printable);

    TextRules m_rules;
    QByteArray m_bytes;
};

// A drawer kick alone (ESC @ first, so a half-sent job before it cannot swallow it).
LEDGORA_APP_EXPORT QByteArray drawerPulse(int pin);

} // namespace ledgora::escpos
