/*
 * Shows the store's branches as two-line rows above two entry fields and adds what is typed there
 * to the store. The constructor builds the widgets, and refill() rebuilds the list from the store,
 * once at construction and again on each change signal. save() hands the texts to the store
 * without touching the list or closing the dialog, so a new row appears through that signal. The
 * row delegate draws from data roles that refill() sets on the items.
 */
#include "features/settings/BranchesDialog.h"

#include "core/store/AppStore.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/TextField.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// A branch row: the shop icon, the name, and below it the address in muted text. The item's text
// keeps both lines, for assistive technology.
class BranchRowDelegate : public QStyledItemDelegate
{
public:
    static constexpr int rowHeight = 56;
    static constexpr int iconSize = 24;
    // Numbering starts after Qt::UserRole because refill() keeps the branch id in that role.
    enum Role { NameRole = Qt::UserRole + 1, AddressRole };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view shares this painter between rows, so the font and pen set below must be undone
        // by restore().
        painter->save();
        if (option.state & QStyle::State_MouseOver)
            painter->fillRect(option.rect, AppTheme::color(AppTheme::lightGold, 0.06));
        const QRect row = option.rect.adjusted(8, 0, -8, 0);
        const QRect iconRect(row.left(), row.center().y() - iconSize / 2, iconSize, iconSize);
        index.data(Qt::DecorationRole).value<QIcon>().paint(painter, iconRect);
        // In a row 56 high, the margins of 8 leave 40 for text, so name and address get 20 each.
        // The left edge is moved by 38: the icon's 24 and a gap of 14.
        const QRect text = row.adjusted(iconSize + 14, 8, 0, -8);
        const QRect nameRect(text.left(), text.top(), text.width(), text.height() / 2);
        const QRect addressRect(text.left(), nameRect.bottom() + 1, text.width(), text.height() / 2);
        painter->setFont(AppTheme::font(15, 700));
        painter->setPen(QColor(AppTheme::onSurface));
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(NameRole).toString(), Qt::ElideRight,
                                                            nameRect.width()));
        painter->setFont(AppTheme::font(13));
        painter->setPen(QColor(AppTheme::mutedText));
        painter->drawText(addressRect, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(AddressRole).toString(), Qt::ElideRight,
                                                            addressRect.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return QSize(option.rect.width(), rowHeight);
    }
};

} // namespace

BranchesDialog::BranchesDialog(AppStore &store, QWidget *parent)
    : FormDialog(tr("Branches"), dialogWidth, tr("Add branch"), false, parent)
    , m_store(store)
{
    setObjectName(QStringLiteral("branchesDialog"));
    cancelButton()->setText(tr("Close"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("branchList"));
    m_list->setAccessibleName(tr("Branches"));
    m_list->setItemDelegate(new BranchRowDelegate(m_list));
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    fields()->addWidget(m_list, 1);

    m_name = addTextField(tr("New branch name"), QStringLiteral("branchName"));
    m_address = addTextField(tr("Address"), QStringLiteral("branchAddress"));
    // The list has the only stretch given here, so it takes the height that the two fields leave
    // and scrolls when there are more branches.
    fields()->parentWidget()->setFixedHeight(contentHeight);

    // Any store change rebuilds the whole list, not just a change to branches. With this dialog as
    // receiver, Qt drops the connection when the dialog is destroyed.
    connect(&store, &AppStore::changed, this, &BranchesDialog::refill);
    refill();
}

void BranchesDialog::refill()
{
    // Clearing deletes the old items, so repeated refills do not duplicate rows.
    m_list->clear();
    const QIcon shop = materialIcon(QStringLiteral("storefront"), QColor(AppTheme::lightGold));
    for (const BranchRecord &branch : m_store.business().branches) {
        const QString address = branch.address.isEmpty() ? tr("No address") : branch.address;
        // Passing m_list to the constructor appends the item and gives the list ownership.
        auto *item = new QListWidgetItem(shop, branch.name + QLatin1Char('\n') + address, m_list);
        item->setData(Qt::UserRole, branch.id);
        item->setData(BranchRowDelegate::NameRole, branch.name);
        item->setData(BranchRowDelegate::AddressRole, address);
    }
}

void BranchesDialog::save()
{
    // A name of spaces alone counts as blank; the return leaves both fields as typed, including
    // the address.
    if (m_name->text().trimmed().isEmpty())
        return;
    // The store trims both and notifies; the list above follows it.
    m_store.business().addBranch(m_name->text(), m_address->text());
    // Emptied only after the store has been given both texts.
    m_name->setText(QString());
    m_address->setText(QString());
    m_name->lineEdit()->setFocus();
}

} // namespace ledgora
