#pragma once

#include "AppExport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;

namespace ledgora {

// The till's keys, read in its scan field so that a cashier with a scanner never needs the
// mouse. The field keeps its ordinary editing: the keys below act only where they would
// otherwise do nothing useful (on an empty field, or function keys).
//
//   F12          "Sell": opens checkout when the cart holds something
//   + / -        one more / one less of the last line (the product last added), on an empty field
//   Delete       takes the last line out of the cart, on an empty field
//   F9           "Recent sales": the user's own sales of today, to print a receipt again
//   3* and a code   three of that product: the code is read as it is first, and only a text that
//                   matches no product is read as a count and a code
class LEDGORA_APP_EXPORT TillKeys : public QObject
{
    Q_OBJECT
public:
    // The one-line hint under the scan field.
    static const QString hint;

    struct Actions
    {
        std::function<void()> sell;
        std::function<void()> oneMore;
        std::function<void()> oneLess;
        std::function<void()> removeLine;
        std::function<void()> recentSales;
    };

    // Watches `field`'s keys; owned by the field.
    static TillKeys *attach(QLineEdit *field, Actions actions);

    // "3*5012345678900" -> 3 and "5012345678900" (blanks around either part are dropped). Nothing
    // for a text that is not a count from 1 to 999, a "*" and a code.
    struct Counted
    {
        int count = 1;
        QString code;
    };
    static std::optional<Counted> countedCode(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TillKeys(QLineEdit *field, Actions actions);

    QLineEdit *m_field;
    Actions m_actions;
};

} // namespace ledgora
