#pragma once

#include "core/models/SalesCart.h"
#include "AppExport.h"

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace ledgora {

class AppStore;
class GoldButton;

// What the checkout page hands back when the user completes the sale. The texts are trimmed.
struct CheckoutResult
{
    QString payment_method;
    QString customer_name;
    QString customer_phone;
};

// The full page between the till and a stored sale: the cart's lines and total, the payment
// method and the customer. It works on its own copy of the cart, so nothing done at the till while
// it is open changes what is sold; prices and the total follow the store on every change.
// It closes by emitting completed() or cancelled(); whoever opened it takes it off the screen.
class LEDGORA_APP_EXPORT CheckoutScreen : public QWidget
{
    Q_OBJECT
public:
    using MoneyFormatter = std::function<QString(double)>;

    static const QStringList &paymentMethods(); // "Cash", "Bank Transfer", "Card / POS", "Credit"
    static const QString walkInValue;           // the picker's "Walk-in / no saved customer"

    CheckoutScreen(AppStore &store,
                   QList<SalesCart::Entry> cart,
                   MoneyFormatter money,
                   QWidget *parent = nullptr);

    QString paymentMethod() const { return m_paymentMethod; }
    // The sum of price x quantity over the lines whose product is still in the store.
    double total() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void completed(const ledgora::CheckoutResult &result);
    void cancelled();

private:
    void rebuild();
    void rebuildLines();
    void rebuildCustomers();
    void applyPaymentMethod(const QString &method);
    void chooseCustomer(int index);
    void complete();
    void cancel();

    AppStore &m_store;
    const QList<SalesCart::Entry> m_cart;
    MoneyFormatter m_money;
    QString m_paymentMethod;
    QString m_chosenCustomer;
    bool m_closed = false; // completed() or cancelled() went out: the page answers once

    QScrollArea *m_pageScroll = nullptr;
    QScrollArea *m_linesScroll = nullptr;
    QVBoxLayout *m_linesLayout = nullptr;
    QLabel *m_totalLabel = nullptr;
    QComboBox *m_methodCombo = nullptr;
    QLabel *m_customerLabel = nullptr;
    QComboBox *m_customerCombo = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_nameEdit = nullptr;
    QLabel *m_phoneLabel = nullptr;
    QLineEdit *m_phoneEdit = nullptr;
    QLabel *m_noteLabel = nullptr;
    QPushButton *m_backToSaleButton = nullptr;
    GoldButton *m_completeButton = nullptr;
};

} // namespace ledgora

Q_DECLARE_METATYPE(ledgora::CheckoutResult)
