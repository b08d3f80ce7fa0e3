/*
 * Builds the byte stream of ESC/POS commands and text for a receipt printer. Text passes through
 * three steps whose order matters: characters the code page lacks are replaced, the result is
 * wrapped to the paper's columns, and only then is it encoded. Replacing can lengthen a text, so
 * wrapping first would give lines that are too wide. Wrapping counts one column per character,
 * which holds because each one left becomes a single byte. The writer's methods append to one
 * buffer and return the writer for chaining.
 */
#include "features/receipts/escpos/EscPosWriter.h"

#include <QHash>

namespace ledgora::escpos {

namespace {

// These marks only steer the direction of text on screen; on paper they would each turn into a "?"
// and take up a column.
bool isDirectionMark(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool isRightToLeft(const QString &text)
{
    for (const QChar c : text) {
        if (c.direction() == QChar::DirR || c.direction() == QChar::DirAL)
            return true;
    }
    return false;
}

// An empty text counts as printable, so callers test for empty themselves where it matters.
bool printable(const QString &text, const CodePage &page)
{
    for (const QChar c : text) {
        if (!encodeChar(page, c))
            return false;
    }
    return true;
}

// Plain forms of signs receipts use, for tables that lack them.
QString plainForm(QChar c)
{
    // A character that is not listed gives an empty string. The caller still checks the
    // replacement against the code page before using it.
    static const QHash<char16_t, QString> forms = {
        {0x00D7, QStringLiteral("x")},   {0x2022, QStringLiteral("*")},  {0x00B7, QStringLiteral(".")},
        {0x2013, QStringLiteral("-")},   {0x2014, QStringLiteral("-")},  {0x2212, QStringLiteral("-")},
        {0x2018, QStringLiteral("'")},   {0x2019, QStringLiteral("'")},  {0x201C, QStringLiteral("\"")},
        {0x201D, QStringLiteral("\"")},  {0x2026, QStringLiteral("...")}, {0x00A0, QStringLiteral(" ")},
        {0x202F, QStringLiteral(" ")},   {0x2009, QStringLiteral(" ")},  {0x0009, QStringLiteral(" ")},
        {0x20AC, QStringLiteral("EUR")}, {0x00A3, QStringLiteral("GBP")},
    };
    return forms.value(c.unicode());
}

} // namespace

// Works in three passes: drops marks and line breaks, swaps the currency symbol for its code, then
// replaces the remaining characters one by one. What comes out has a byte in the code page, apart
// from a "?" put in as the last resort.
QString printableText(const QString &text, const TextRules &rules)
{
    QString source;
    source.reserve(text.size());
    for (const QChar c : text) {
        if (!isDirectionMark(c) && c != QLatin1Char('\r'))
            source.append(c == QLatin1Char('\n') ? QLatin1Char(' ') : c);
    }

    const QString symbol = rules.currencySymbol.trimmed();
    // A right-to-left symbol is replaced even if the table has it; the others only when a
    // character of theirs is missing.
    if (!symbol.isEmpty() && (isRightToLeft(symbol) || !printable(symbol, rules.codePage))) {
        const QString code = rules.currencyCode.trimmed().isEmpty() ? QStringLiteral("?") : rules.currencyCode.trimmed();
        QString replaced;
        qsizetype from = 0;
        // The search goes on behind the symbol in the source and not in the replaced text, so a
        // code that contains the symbol cannot make it loop.
        for (qsizetype at = source.indexOf(symbol); at >= 0; at = source.indexOf(symbol, from)) {
            replaced += source.mid(from, at - from);
            replaced += code;
            from = at + symbol.size();
            // "NGN 1,250", but "(NGN)" stays as it is.
            if (from < source.size() && (source.at(from).isDigit() || source.at(from) == QLatin1Char('-')))
                replaced += QLatin1Char(' ');
        }
        replaced += source.mid(from);
        source = replaced;
    }

    QString result;
    result.reserve(source.size());
    for (const QChar c : source) {
        // The order sets the preference: the character itself, its plain form, its letter without
        // accents, then "?". So "£" stays where the table has it and becomes "GBP" elsewhere.
        if (encodeChar(rules.codePage, c)) {
            result.append(c);
            continue;
        }
        const QString plain = plainForm(c);
        if (!plain.isEmpty() && printable(plain, rules.codePage)) {
            result.append(plain);
            continue;
        }
        // "é" -> "e": the letter without its accent, when the table has that.
        const QString decomposed = QString(c).normalized(QString::NormalizationForm_KD);
        QString kept;
        for (const QChar part : decomposed) {
            if (part.category() == QChar::Mark_NonSpacing || part.category() == QChar::Mark_SpacingCombining
                || part.category() == QChar::Mark_Enclosing)
                continue;
            if (encodeChar(rules.codePage, part))
                kept.append(part);
            else {
                // One part without a byte discards the whole character, so that no misleading half
                // of it is printed.
                kept.clear();
                break;
            }
        }
        result.append(kept.isEmpty() ? QStringLiteral("?") : kept);
    }
    return result;
}

// Splits at blanks, so runs of them shrink to one and leading ones are lost. The result has at
// least one line, even for an empty text; pairLines relies on that when it takes the last line.
QStringList wrapText(const QString &text, int columns)
{
    columns = std::max(columns, 1);
    QStringList lines;
    QString line;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString word : words) {
        while (word.size() > columns) {
            // A word longer than a line fills the rest of the line, then whole lines.
            const qsizetype room = line.isEmpty() ? columns : columns - line.size() - 1;
            // No room for a blank and a letter: the line is closed and the word tried again on an
            // empty one, where the room is the full width.
            if (room <= 0) {
                lines.append(line);
                line.clear();
                continue;
            }
            if (!line.isEmpty())
                line += QLatin1Char(' ');
            line += word.left(room);
            lines.append(line);
            line.clear();
            word = word.mid(room);
        }
        if (line.isEmpty())
            line = word;
        else if (line.size() + 1 + word.size() <= columns)
            line += QLatin1Char(' ') + word;
        else {
            lines.append(line);
            line = word;
        }
    }
    if (!line.isEmpty() || lines.isEmpty())
        lines.append(line);
    return lines;
}

// Puts the value at the right edge beside the last line of the label, or below the label when the
// two do not fit side by side.
QStringList pairLines(const QString &label, const QString &value, int columns)
{
    columns = std::max(columns, 1);
    // Leading blanks of the label indent every line of it ("  2 x 5" under a product's name).
    qsizetype indentWidth = 0;
    while (indentWidth < label.size() && label.at(indentWidth) == QLatin1Char(' '))
        ++indentWidth;
    // At most a quarter of the width, 8 of 32 columns, so a label with many leading blanks still
    // has room to wrap.
    indentWidth = std::min<qsizetype>(indentWidth, columns / 4);
    const QString indent(indentWidth, QLatin1Char(' '));
    const auto indented = [&indent](QStringList lines) {
        for (QString &line : lines)
            line.prepend(indent);
        return lines;
    };
    const QString left = label.simplified();
    const QString right = value.simplified();
    const int width = columns - int(indentWidth);
    if (right.isEmpty())
        return indented(wrapText(left, width));
    // A value that fills the paper or more gets lines of its own across the full width, without
    // the indent.
    if (right.size() >= columns)
        return indented(wrapText(left, width)) + wrapText(right, columns);
    const int room = width - int(right.size()) - 1; // the label's columns beside the value
    QStringList lines;
    // The label needs a third of the width to stand beside the value. On 32 columns "Total" and
    // "12.50" leave 26, so they share a line with 22 blanks between; a value of 25 characters
    // leaves 6 and goes below.
    if (room >= columns / 3) {
        lines = indented(wrapText(left, room));
        QString last = lines.takeLast();
        lines.append(last + QString(columns - last.size() - right.size(), QLatin1Char(' ')) + right);
        return lines;
    }
    lines = indented(wrapText(left, width));
    lines.append(QString(columns - right.size(), QLatin1Char(' ')) + right);
    return lines;
}

EscPosWriter::EscPosWriter(TextRules rules)
    : m_rules(std::move(rules))
{
    // Keeps a tiny or negative setting from producing lines that cannot be read.
    m_rules.columns = std::max(m_rules.columns, 16);
}

// Has to come first: ESC @ resets the printer, which would undo alignment and bold set earlier.
// The code page follows the reset for the same reason.
EscPosWriter &EscPosWriter::initialise()
{
    m_bytes.append(command::esc).append('@');
    m_bytes.append(command::esc).append('t').append(char(m_rules.codePage.number));
    return *this;
}

// The enumerator's value is sent as it is, so Align must keep the numbers ESC a expects.
EscPosWriter &EscPosWriter::align(Align alignment)
{
    m_bytes.append(command::esc).append('a').append(char(alignment));
    return *this;
}

EscPosWriter &EscPosWriter::bold(bool on)
{
    m_bytes.append(command::esc).append('E').append(char(on ? 1 : 0));
    return *this;
}

// Only the height is doubled; the width stays normal, so the count of columns still holds for
// wrapping.
EscPosWriter &EscPosWriter::doubleHeight(bool on)
{
    m_bytes.append(command::gs).append('!').append(char(on ? 0x01 : 0x00));
    return *this;
}

// Expects a line that has been through printableText and wrapText; the "?" catches a character
// that came another way, such as that of a rule.
void EscPosWriter::writeLine(const QString &printableLine)
{
    for (const QChar c : printableLine)
        m_bytes.append(encodeChar(m_rules.codePage, c).value_or('?'));
    m_bytes.append('\n');
}

EscPosWriter &EscPosWriter::text(const QString &value)
{
    for (const QString &line : wrapText(printableText(value, m_rules), m_rules.columns))
        writeLine(line);
    return *this;
}

EscPosWriter &EscPosWriter::pair(const QString &label, const QString &value)
{
    for (const QString &line :
         pairLines(printableText(label, m_rules), printableText(value, m_rules), m_rules.columns))
        writeLine(line);
    return *this;
}

// The character skips the replacing, so it should be one the code page holds.
EscPosWriter &EscPosWriter::rule(QChar c)
{
    writeLine(QString(m_rules.columns, c));
    return *this;
}

EscPosWriter &EscPosWriter::feed(int lines)
{
    // The count travels in one byte, hence the limit of 255.
    m_bytes.append(command::esc).append('d').append(char(std::clamp(lines, 0, 255)));
    return *this;
}

EscPosWriter &EscPosWriter::barcode128(const QByteArray &data)
{
    // "{B" selects code set B, which covers printable ASCII; other bytes are dropped from the
    // data.
    QByteArray payload = QByteArrayLiteral("{B");
    for (const char c : data) {
        if (c >= 0x20 && c < 0x7F)
            payload.append(c);
    }
    // The length is sent as one byte and includes the "{B", so there is room for 253 characters.
    // With no usable data or too much of it, no barcode is printed.
    if (payload.size() <= 2 || payload.size() > 255)
        return *this;
    m_bytes.append(command::gs).append('h').append(char(60));   // 60 dots high
    m_bytes.append(command::gs).append('w').append(char(2));    // modules of 2 dots
    m_bytes.append(command::gs).append('H').append(char(0));    // no text under it
    m_bytes.append(command::gs).append('k').append(char(73)).append(char(payload.size())).append(payload);
    m_bytes.append('\n');
    return *this;
}

// This form of GS V feeds the paper to the cutter before cutting, so the last printed lines are
// not cut through.
EscPosWriter &EscPosWriter::cut()
{
    m_bytes.append(command::gs).append('V').append(char(66)).append(char(3));
    return *this;
}

// The times are sent in units of 2 ms, so 25 and 250 stand for them. Pin 5 selects the second
// connector; any other value falls back to pin 2.
EscPosWriter &EscPosWriter::pulse(int pin)
{
    // 50 ms on, 500 ms off: what drawers are made for.
    m_bytes.append(command::esc).append('p').append(char(pin == 5 ? 1 : 0)).append(char(25)).append(char(250));
    return *this;
}

// The bytes go in as they are, without encoding or wrapping, so they must already be valid for the
// printer.
EscPosWriter &EscPosWriter::raw(const QByteArray &bytes)
{
    m_bytes.append(bytes);
    return *this;
}

// A complete job of its own for a kick without a receipt, so it starts with a reset; pulse() has
// none because it may stand in the middle of a receipt.
QByteArray drawerPulse(int pin)
{
    QByteArray bytes;
    bytes.append(command::esc).append('@');
    bytes.append(command::esc).append('p').append(char(pin == 5 ? 1 : 0)).append(char(25)).append(char(250));
    return bytes;
}

} // namespace ledgora::escpos
