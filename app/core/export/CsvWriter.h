#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace ledgora {

// Comma-separated values as spreadsheets and accountants' tools read them: fields separated by
// commas, rows ended by CR LF, a field quoted (with its quotes doubled) when it holds a comma, a
// quote or a line break, UTF-8 bytes. Text that a spreadsheet would take for a formula (a first
// character of =, +, -, @, tab or carriage return) is written behind an apostrophe, which makes
// the spreadsheet show it as text and never evaluate it. Numbers written by number() and
// integer() are the program's own figures and stay plain, minus sign included.
class CsvWriter
{
public:
    void text(const QString &value);
    // A plain number with a point and the given decimals, no grouping, no currency: 1250.50.
    void number(double value, int decimals = 2);
    void integer(qint64 value);
    // Local date and time in ISO form, 2025-06-01 14:05:09; empty when the moment is unknown.
    void dateTime(const QDateTime &value);
    void date(const QDate &value);
    void empty();
    void endRow();
    // A row of texts, ended.
    void row(const QStringList &texts);

    // The rows written since the last take, as UTF-8; the buffer starts empty again.
    QByteArray takeUtf8();
    qsizetype bufferedChars() const { return m_buffer.size(); }

    // A text as one field: guarded against formulas, then quoted when it needs to be.
    static QString field(const QString &value);
    // The byte order mark that tells spreadsheets the file is UTF-8.
    static QByteArray utf8Bom() { return QByteArrayLiteral("\xEF\xBB\xBF"); }

private:
    void separate();

    QString m_buffer;
    bool m_rowOpen = false;
};

// Reads comma-separated values back into rows of fields (quoted fields, doubled quotes, line
// breaks inside quotes, CR LF or LF row ends, a leading byte order mark). A final line break does
// not make an extra row.
QList<QStringList> parseCsv(QStringView text);

} // namespace ledgora
