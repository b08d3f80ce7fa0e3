#pragma once

#include "core/models/SalesCart.h"
#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

#include <QListView>
#include <QPointer>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace ledgora {

class CheckoutScreen;
class ModuleFrame;
class ProductCardDelegate;
class SalesProductModel;
struct CheckoutResult;

// The till's card grid: as many columns as cards of at most 250 fit, and the card width follows
// the view's width. It never takes the keyboard focus, so the scan field keeps it while the user
// taps cards.
class LEDGORA_APP_EXPORT ProductGridView : public QListView
{
    Q_OBJECT
public:
    ProductGridView(ProductCardDelegate *delegate, QWidget *parent = nullptr);

    // The rectangle of a row's card in viewport coordinates (tests click inside it).
    QRect cardRect(int row) const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitCards();

    ProductCardDelegate *m_delegate;
};

// The "Sales" section: the till. One field serves as the live search over the product cards and
// as the input of a barcode scanner, which types its code and Enter within milliseconds; every
// code is handled at once, in the order typed, and the field is ready again before the next one
// arrives. The cart lives here, as long as the dashboard.
class LEDGORA_APP_EXPORT SalesSection : public DashboardSection
{
    Q_OBJECT
public:
    static const QString notFoundMessage;     // "Product not found for barcode/code: "
    static const QString outOfStockSuffix;    // " is out of stock."
    static const QString checkoutFailedMessage; // "Sale could not be completed. Check stock quantities."
    static const QString openShiftFirstMessage; // "Open a shift before taking cash."
    static const QString saleCompletedPrefix; // "Sale completed: "
    static const QString changeText;          // " • Change ", before the change due

    SalesSection(DashboardContext &context, QWidget *parent = nullptr);
    ~SalesSection() override;

    void refresh() override;
    void leave() override;
    void entered() override;
    bool addToCart(const Product &product) override;

    // Enter in the scan field: the field's text as a barcode or SKU.
    void handleSalesBarcodeSubmit(const QString &text);
    // The keyboard focus into the scan field, while the dashboard is shown on this section.
    void focusSalesScanner();
    // "Sell": the checkout page over the dashboard, then the sale itself.
    void openCheckout();
    // The last line of the cart (the product last added, else the last entry): one more, one less,
    // or out of the cart.
    void changeLastLine(int delta);
    void removeLastLine();
    // "Recent sales": the user's own sales of today, newest first, each with its receipt.
    void openRecentSales();
    // "Open drawer" (owner and managers, when the till's printer has a drawer).
    void openDrawer();
    QPushButton *drawerButton() const { return m_drawerButton; }

    const SalesCart &cart() const { return m_cart; }
    QLineEdit *scanner() const { return m_scanner; }
    ProductGridView *productView() const { return m_grid; }
    // The strip above the scan field another area offers (shifts), or null.
    QWidget *tillStrip() const { return m_tillStrip; }
    // The cards follow the field once the keys already typed are handled (see applyFilter).
    SalesProductModel *productModel() const { return m_model; }
    // True from "Sell" until the page closed and the store answered.
    bool checkoutBusy() const { return m_checkoutOpen || m_checkingOut; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void removeOne(const QString &productId);
    void focusAfterFrame();
    void cartChanged();
    void updateCartBar();
    void updateProductArea();
    void updateDrawerButton();
    void applyFilter();
    void closeCheckout(const QPointer<CheckoutScreen> &screen);
    QString lastLineProductId() const;
    void runCheckout(const QList<SalesCart::Entry> &lines, const CheckoutResult &result);

    SalesCart m_cart;
    ModuleFrame *m_frame = nullptr;
    QWidget *m_tillStrip = nullptr;
    QLineEdit *m_scanner = nullptr;
    QTimer *m_filterTimer = nullptr;
    SalesProductModel *m_model = nullptr;
    ProductCardDelegate *m_delegate = nullptr;
    ProductGridView *m_grid = nullptr;
    QStackedWidget *m_productArea = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QLabel *m_cartLabel = nullptr;
    QPushButton *m_sellButton = nullptr;
    QPushButton *m_recentButton = nullptr;
    QPushButton *m_drawerButton = nullptr;
    QString m_lastAdded; // the product the last add was for
    bool m_focusedOnce = false;
    bool m_checkoutOpen = false;
    bool m_checkingOut = false;
};

} // namespace ledgora
