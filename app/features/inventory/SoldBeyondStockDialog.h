#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QTreeWidget;

namespace ledgora {

class AppStore;
struct StockShortfall;

// "Sold beyond stock": lines of sales made offline that sold more than the stock held, listed
// while their product is still below zero (receive or correct its stock to clear them). Read from
// the backend when the dialog opens.
class SoldBeyondStockDialog : public QDialog
{
    Q_OBJECT
public:
    SoldBeyondStockDialog(AppStore &store, std::function<QString(const QDateTime &)> dateTime,
                          QWidget *parent = nullptr);

    void showLines(const QList<StockShortfall> &lines);
    void showError(const QString &text);

    static constexpr int dialogWidth = 820;

private:
    QLabel *m_state;
    QTreeWidget *m_list;
    std::function<QString(const QDateTime &)> m_dateTime;
};

} // namespace ledgora
