#include "features/dashboard/blocks/DashboardFormat.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace ledgora {

namespace {

QString withoutSeparators(const QString &text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : text) {
        if (c != QLatin1Char(',') && !c.isSpace())
            cleaned.append(c);
    }
    return cleaned;
}

QString groupThousands(const QString &digits)
{
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    const qsizetype count = digits.size();
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0)
            grouped.append(QLatin1Char(','));
        grouped.append(digits.at(i));
    }
    return grouped;
}

} // namespace

QString DashboardFormat::money(double value, const QString &currencySymbol)
{
    const bool fractional = std::fmod(value, 1.0) != 0.0;
    // Fixed notation with the C locale: a plain "-", digits and "." whatever the user's locale.
    const QString fixed = QString::number(value, 'f', fractional ? 2 : 0);
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? fixed : fixed.left(point);
    const QString decimals = point < 0 ? QString() : fixed.mid(point + 1);
    if (whole.startsWith(QLatin1Char('-')))
        whole.remove(0, 1);

    // The sign goes before the currency, as a loss is written: "-KSh31,879".
    QString result = value < 0 ? QStringLiteral("-") : QString();
    result.append(currencySymbol);
    result.append(groupThousands(whole));
    if (!decimals.isEmpty())
        result.append(QLatin1Char('.')).append(decimals);
    return result;
}

double DashboardFormat::number(const QString &text)
{
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString cleaned = withoutSeparators(text);
    if (!decimal.match(cleaned).hasMatch())
        return 0.0;
    bool ok = false;
    const double value = QLocale::c().toDouble(cleaned, &ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

int DashboardFormat::integer(const QString &text)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?\\d+$"));
    const QString cleaned = withoutSeparators(text);
    if (!whole.match(cleaned).hasMatch())
        return 0;
    bool ok = false;
    const int value = cleaned.toInt(&ok, 10);
    return ok ? value : 0;
}

QString DashboardFormat::date(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString DashboardFormat::time(const QDateTime &t)
{
    return t.isValid() ? t.toString(QStringLiteral("HH:mm")) : QString();
}

QString DashboardFormat::dateTime(const QDateTime &t)
{
    return t.isValid() ? date(t) + QLatin1Char(' ') + time(t) : QString();
}

} // namespace ledgora
