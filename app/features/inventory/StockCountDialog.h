#pragma once

#include "core/store/stockcount/StockCountStore.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

namespace ledgora {

class AppStore;
class DashboardContext;

// "Stock count": start a count of the branch (all products, one supplier's, or the low-stock ones)
// or continue the open one, count by scanning (each scan adds one) or by typing the number, then
// review counted against expected with a reason per difference and apply it. Counted quantities are
// saved as they are entered, so a count can be closed and continued later, by several people.
class StockCountDialog : public QDialog
{
    Q_OBJECT
public:
    explicit StockCountDialog(DashboardContext &context, QWidget *parent = nullptr);
    ~StockCountDialog() override;

    enum Page { LoadingPage, StartPage, CountPage, ReviewPage };
    Page page() const;
    // The counted quantity shown for a product (none: not counted yet).
    std::optional<int> countedFor(const QString &productId) const;
    // True while counted quantities wait to be saved or are being saved.
    bool hasUnsavedCounts() const { return !m_dirty.isEmpty() || m_saving; }
    QString stateText() const;

    static constexpr int dialogWidth = 920;

public Q_SLOTS:
    void reject() override;

private:
    struct Row
    {
        QString productId;
        QString name;
        QString barcode;
        int onRecord = 0;
        std::optional<int> counted;
        bool recount = false;
    };

    QWidget *buildStartPage();
    QWidget *buildCountPage();
    QWidget *buildReviewPage();
    void load();
    void startCount();
    void showCount(const StockCount &count, const QList<StockCountLine> &lines);
    void fillCountTable();
    void scan();
    void setCounted(int row, std::optional<int> counted);
    void scheduleSave();
    QCoro::Task<bool> saveCounts();
    void review();
    void showReview(const QList<StockCountLine> &lines);
    void updateTotals();
    void applyCount();
    void cancelCount();
    void saveAndClose();
    void setState(const QString &text, bool error = false);
    void setBusy(bool busy);

    DashboardContext &m_context;
    AppStore &m_store;
    std::optional<StockCount> m_count;
    QList<Row> m_rows;
    QList<StockCountLine> m_review;
    QSet<QString> m_dirty;
    bool m_saving = false;
    bool m_busy = false;
    bool m_filling = false;

    QLabel *m_state = nullptr;
    QStackedWidget *m_pages = nullptr;
    QButtonGroup *m_scope = nullptr;
    QComboBox *m_supplier = nullptr;
    QLabel *m_countTitle = nullptr;
    QLineEdit *m_scanField = nullptr;
    QTableWidget *m_countTable = nullptr;
    QLabel *m_countedSummary = nullptr;
    QTableWidget *m_reviewTable = nullptr;
    QComboBox *m_defaultReason = nullptr;
    QLabel *m_totals = nullptr;
    QList<QComboBox *> m_reasons;
    QTimer *m_saveTimer = nullptr;
    QList<QPushButton *> m_actions;
};

} // namespace ledgora
