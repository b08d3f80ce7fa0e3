#include "core/export/CsvWriter.h"

#include <cmath>

namespace ledgora {

namespace {

bool startsLikeFormula(const QString &value)
{
    if (value.isEmpty())
        return false;
    switch (value.front().unicode()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
        return true;
    default:
        return false;
    }
}

bool needsQuotes(const QString &value)
{
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (u == ',' || u == '"' || u == '\n' || u == '\r')
            return true;
    }
    return false;
}

} // namespace

QString CsvWriter::field(const QString &value)
{
    QString text = startsLikeFormula(value) ? QLatin1Char('\'') + value : value;
    if (!needsQuotes(text))
        return text;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

void CsvWriter::separate()
{
    if (m_rowOpen)
        m_buffer += QLatin1Char(',');
    m_rowOpen = true;
}

void CsvWriter::text(const QString &value)
{
    separate();
    if (!startsLikeFormula(value) && !needsQuotes(value))
        m_buffer += value;
    else
        m_buffer += field(value);
}

void CsvWriter::number(double value, int decimals)
{
    separate();
    if (!std::isfinite(value))
        return;
    // Half a unit of the last decimal or less reads as 0, never as -0.00.
    if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals))
        value = 0.0;
    m_buffer += QString::number(value, 'f', decimals);
}

void CsvWriter::integer(qint64 value)
{
    separate();
    m_buffer += QString::number(value);
}

void CsvWriter::dateTime(const QDateTime &value)
{
    separate();
    if (value.isValid())
        m_buffer += value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void CsvWriter::date(const QDate &value)
{
    separate();
    if (value.isValid())
        m_buffer += value.toString(Qt::ISODate);
}

void CsvWriter::empty()
{
    separate();
}

void CsvWriter::endRow()
{
    m_buffer += QStringLiteral("\r\n");
    m_rowOpen = false;
}

void CsvWriter::row(const QStringList &texts)
{
    for (const QString &value : texts)
        text(value);
    endRow();
}

QByteArray CsvWriter::takeUtf8()
{
    QByteArray bytes = m_buffer.toUtf8();
    m_buffer.resize(0); // keeps the capacity for the next chunk
    return bytes;
}

QList<QStringList> parseCsv(QStringView text)
{
    QList<QStringList> rows;
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"') && field.isEmpty()) {
            quoted = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
            fieldStarted = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (fieldStarted || !row.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

} // namespace ledgora
