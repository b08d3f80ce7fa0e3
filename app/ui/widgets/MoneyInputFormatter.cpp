#include "ui/widgets/MoneyInputFormatter.h"

#include <QLineEdit>

namespace ledgora {

namespace {

QString groupThousands(const QString &digits)
{
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        out.append(digits.at(i));
        const qsizetype rest = n - 1 - i;
        if (rest > 0 && rest % 3 == 0)
            out.append(QLatin1Char(','));
    }
    return out;
}

} // namespace

QString MoneyInputFormatter::format(const QString &newText)
{
    // Commas are dropped first and everything but digits and points next; a comma or a
    // blank typed as a decimal separator therefore joins the digits instead.
    QString cleaned;
    cleaned.reserve(newText.size());
    for (const QChar c : newText) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            cleaned.append(c);
    }
    if (cleaned.isEmpty())
        return QString();

    const qsizetype point = cleaned.indexOf(QLatin1Char('.'));
    const bool hasPoint = point >= 0;
    QString integerPart = hasPoint ? cleaned.left(point) : cleaned;
    QString fraction;
    if (hasPoint) {
        fraction = cleaned.mid(point + 1);
        fraction.remove(QLatin1Char('.'));
        fraction.truncate(2);
    }

    if (integerPart.isEmpty())
        integerPart = QStringLiteral("0");
    // Leading zeros go, but a lone zero stays: "000" -> "0", "007" -> "7".
    qsizetype firstKept = 0;
    while (firstKept < integerPart.size() - 1 && integerPart.at(firstKept) == QLatin1Char('0'))
        ++firstKept;
    integerPart = integerPart.mid(firstKept);

    QString result = groupThousands(integerPart);
    if (hasPoint) {
        result.append(QLatin1Char('.'));
        result.append(fraction);
    }
    return result;
}

QString MoneyInputFormatter::formatEditUpdate(const QString &oldText, const QString &newText)
{
    Q_UNUSED(oldText);
    return format(newText);
}

MoneyInputFormatter *MoneyInputFormatter::attach(QLineEdit *field)
{
    if (!field)
        return nullptr;
    return new MoneyInputFormatter(field);
}

MoneyInputFormatter::MoneyInputFormatter(QLineEdit *field)
    : QObject(field)
    , m_field(field)
    , m_lastText(field->text())
{
    setObjectName(QStringLiteral("moneyInputFormatter"));
    field->setInputMethodHints(field->inputMethodHints() | Qt::ImhFormattedNumbersOnly
                               | Qt::ImhNoPredictiveText);
    // Only the user's edits are formatted; a text the program sets is shown as set.
    connect(field, &QLineEdit::textEdited, this, &MoneyInputFormatter::onTextEdited);
    connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { m_lastText = text; });
}

void MoneyInputFormatter::onTextEdited(const QString &text)
{
    const QString shown = formatEditUpdate(m_lastText, text);
    if (shown != text)
        m_field->setText(shown);
    m_field->deselect();
    m_field->setCursorPosition(int(shown.size()));
    m_lastText = shown;
}

} // namespace ledgora
