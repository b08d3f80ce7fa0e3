#pragma once

#include "core/models/SalesCart.h"
#include "AppExport.h"

#include <QMetaType>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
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
    // A cash sale's amount handed over, when one was typed (empty means the exact amount).
    std::optional<double> cash_received;
};

// The full page between the till and a stored sale: the cart's lines and total, the payment
// method, for cash the amount handed over and the change due, and the customer. It works on its
// own copy of the cart, so nothing done at the till while it is open changes what is sold; prices
// and the total follow the store on every change. It closes by emitting completed() or
// cancelled(); whoever opened it takes it off the screen.
//
// Made for the keyboard: Enter completes the sale (a focused button is pressed instead), Esc goes
// back, F1 to F4 pick the payment method. On a wide page the lines stand at the left and the
// payment at the right, so that the total, the method and "Complete sale" are in view without
// scrolling at 1280 x 720; a long cart scrolls inside its own list.
class LEDGORA_APP_EXPORT CheckoutScreen : public QWidget
{
    Q_OBJECT
public:
    using MoneyFormatter = std::function<QString(double)>;

    static const QStringList &paymentMethods(); // "Cash", "Bank Transfer", "Card / POS", "Credit"
    static const QString walkInValue;           // the picker's "Walk-in / no saved customer"
    static const QString shortAmountMessage;    // "Amount received is less than the total."
    static const QString keysHint;              // the keys of the page, shown at its top

    CheckoutScreen(AppStore &store,
                   QList<SalesCart::Entry> cart,
                   MoneyFormatter money,
                   QWidget *parent = nullptr);

    QString paymentMethod() const { return m_paymentMethod; }
    // The sum of price x quantity over the lines whose product is still in the store.
    double total() const;
    // The amount typed under "Amount received"; nothing while it is empty (the exact amount).
    std::optional<double> amountReceived() const;
    // What the big figure under "Change due" reads for the amount typed so far.
    QString changeText() const;
    // True while the lines and the payment stand side by side.
    bool twoColumns() const { return m_twoColumns; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    void completed(const ledgora::CheckoutResult &result);
    void cancelled();

private:
    void rebuild();
    void rebuildLines();
    void rebuildCustomers();
    void applyPaymentMethod(const QString &method);
    void chooseCustomer(int index);
    void updateChange();
    void updateColumns();
    void focusFirstField();
    void complete();
    void cancel();

    AppStore &m_store;
    const QList<SalesCart::Entry> m_cart;
    MoneyFormatter m_money;
    QString m_paymentMethod;
    QString m_chosenCustomer;
    bool m_closed = false; // completed() or cancelled() went out: the page answers once
    bool m_twoColumns = false;

    QScrollArea *m_pageScroll = nullptr;
    QWidget *m_panel = nullptr;
    QBoxLayout *m_columns = nullptr;
    QScrollArea *m_linesScroll = nullptr;
    QVBoxLayout *m_linesLayout = nullptr;
    QLabel *m_totalLabel = nullptr;
    QComboBox *m_methodCombo = nullptr;
    QWidget *m_cashBlock = nullptr;
    QLineEdit *m_receivedEdit = nullptr;
    QLabel *m_changeLabel = nullptr;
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
