#include "features/account/CurrencyPicker.h"

#include "core/constants/BusinessOptions.h"
#include "ui/theme/AppTheme.h"

#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

namespace ledgora {

namespace {

constexpr int kCodeRole = Qt::UserRole;
constexpr int kSymbolRole = Qt::UserRole + 1;

// A currency row: its title as any list row, and its symbol at the end in light gold.
class CurrencyRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setFont(AppTheme::font(15, 800));
        painter->setPen(QColor(AppTheme::lightGold));
        painter->drawText(option.rect.adjusted(0, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter,
                          index.data(kSymbolRole).toString());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), 44));
        return size;
    }
};

} // namespace

CurrencyPicker::CurrencyPicker(QWidget *parent)
    : SearchPickerDialog(tr("Choose currency"), tr("Search currency"), tr("Currencies"), parent)
{
    setObjectName(QStringLiteral("currencyPicker"));
    list()->setItemDelegate(new CurrencyRowDelegate(list()));
    refill(QString());
}

QStringList CurrencyPicker::shownCodes() const
{
    QStringList codes;
    for (int i = 0; i < list()->count(); ++i)
        codes << list()->item(i)->data(kCodeRole).toString();
    return codes;
}

void CurrencyPicker::refill(const QString &searchText)
{
    // Not trimmed: a trailing blank finds only names that hold one there.
    const QString query = searchText.toLower();
    list()->clear();
    for (const CurrencyOption &option : currencyOptions()) {
        if (!option.currency_code.toLower().contains(query)
            && !option.currency_name.toLower().contains(query))
            continue;
        auto *item = new QListWidgetItem(option.currency_code + QStringLiteral(" • ")
                                         + option.currency_name);
        item->setData(kCodeRole, option.currency_code);
        item->setData(kSymbolRole, option.currency_symbol);
        // Read out with its symbol, which the row only paints.
        item->setData(Qt::AccessibleTextRole, item->text() + QLatin1Char(' ') + option.currency_symbol);
        list()->addItem(item);
    }
}

void CurrencyPicker::choose(QListWidgetItem *item)
{
    if (!item)
        return;
    m_chosen = findCurrency(item->data(kCodeRole).toString());
    if (m_chosen)
        accept();
}

std::optional<CurrencyOption> CurrencyPicker::pick(QWidget *parent)
{
    QPointer<CurrencyPicker> dialog = new CurrencyPicker(parent);
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    const std::optional<CurrencyOption> chosen = dialog->chosen();
    delete dialog.data();
    if (result != QDialog::Accepted)
        return std::nullopt;
    return chosen;
}

} // namespace ledgora
