/*
 * Lists the sale lines that sold more than the stock held, as a read-only table with a status line
 * above it. The dialog opens empty with "Loading…"; its caller then passes the lines to showLines
 * or a message to showError. Times are turned into text by the function given to the constructor,
 * so the dialog has no date format of its own.
 */
#include "features/inventory/SoldBeyondStockDialog.h"

#include "core/store/AppStore.h"
#include "ui/theme/AppTheme.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ledgora {

SoldBeyondStockDialog::SoldBeyondStockDialog(AppStore &, std::function<QString(const QDateTime &)> dateTime,
                                             QWidget *parent)
    : QDialog(parent)
    , m_dateTime(std::move(dateTime))
{
    setObjectName(QStringLiteral("soldBeyondStockDialog"));
    setWindowTitle(QStringLiteral("Sold beyond stock"));
    setAccessibleName(QStringLiteral("Sold beyond stock"));
    setMinimumWidth(dialogWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("Sold beyond stock"), this);
    title->setFont(AppTheme::font(20, 800));
    column->addWidget(title);
    auto *about = new QLabel(QStringLiteral("Sales made without a connection that sold more than the stock "
                                            "held. Receive the product's stock or count it (Stock count) to clear a line."),
                             this);
    about->setWordWrap(true);
    column->addWidget(about);
    m_state = new QLabel(QStringLiteral("Loading…"), this);
    m_state->setObjectName(QStringLiteral("soldBeyondStockState"));
    column->addWidget(m_state);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("soldBeyondStockList"));
    m_list->setAccessibleName(QStringLiteral("Sold beyond stock"));
    // The list is flat, so the space for expand arrows is dropped.
    m_list->setRootIsDecorated(false);
    m_list->setHeaderLabels({QStringLiteral("Product"), QStringLiteral("Branch"), QStringLiteral("Short by"),
                             QStringLiteral("Stock now"), QStringLiteral("Receipt"), QStringLiteral("Cashier"),
                             QStringLiteral("When")});
    m_list->header()->setStretchLastSection(true);
    m_list->setMinimumHeight(300);
    column->addWidget(m_list, 1);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAccessibleName(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    column->addWidget(close, 0, Qt::AlignRight);
}

void SoldBeyondStockDialog::showLines(const QList<StockShortfall> &lines)
{
    // Deletes the rows of an earlier call, so the list can be shown again with fresh lines.
    m_list->clear();
    for (const StockShortfall &line : lines) {
        // Constructing the item with the tree as its parent appends it and gives the tree
        // ownership, so the pointer need not be kept. A receipt number of 0 or less is shown as
        // "-".
        new QTreeWidgetItem(m_list, {line.product_name, line.branch_name, QString::number(line.short_by),
                                     QString::number(line.quantity),
                                     line.receipt_no > 0 ? QString::number(line.receipt_no) : QStringLiteral("-"),
                                     line.cashier_name, m_dateTime(line.sold_at)});
    }
    // Fits the first six columns to their text; the seventh, "When", takes the remaining width
    // because the last section stretches.
    for (int column = 0; column < 6; ++column)
        m_list->resizeColumnToContents(column);
    m_state->setText(lines.isEmpty() ? QStringLiteral("Nothing was sold beyond stock.")
                                     : QStringLiteral("%1 lines").arg(lines.size()));
}

void SoldBeyondStockDialog::showError(const QString &text)
{
    // Replaces only the status text; rows already listed stay.
    m_state->setText(text);
}

} // namespace ledgora
