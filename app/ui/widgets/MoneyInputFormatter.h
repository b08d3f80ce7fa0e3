#pragma once

#include "AppExport.h"

#include <QObject>
#include <QString>

class QLineEdit;

namespace ledgora {

// Cleans and groups a money amount while it is typed: only digits and one point survive,
// at most two decimals, no leading zeros, thousands grouped with commas ("1234.567" shows
// "1,234.56"). Commas and blanks are never decimal separators. After each edit the cursor
// goes to the end of the text. The amount is read back with a number reader that drops
// commas and blanks.
class LEDGORA_APP_EXPORT MoneyInputFormatter : public QObject
{
    Q_OBJECT
public:
    // The text to show for a newly edited text. The previous text does not change the
    // result; it is taken so that callers can hand over both sides of an edit.
    static QString format(const QString &newText);
    static QString formatEditUpdate(const QString &oldText, const QString &newText);

    // Formats every user edit of the field from now on and asks for a numeric keyboard
    // with a decimal point. The formatter is owned by the field.
    static MoneyInputFormatter *attach(QLineEdit *field);

    QLineEdit *field() const { return m_field; }

private:
    explicit MoneyInputFormatter(QLineEdit *field);
    void onTextEdited(const QString &text);

    QLineEdit *m_field;
    QString m_lastText;
};

} // namespace ledgora
