#pragma once

#include "AppExport.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QVBoxLayout;

namespace ledgora {

// What the business type and currency choosers share: a modal dialog 560 by 620 on the surface
// colour with the title, a search field focused at once and a scrolling list below. Every change
// of the search text rebuilds the list (refill); a tap or Enter on an entry chooses it, and Enter
// in the search field chooses what the search found first (chooseFromSearch).
class LEDGORA_APP_EXPORT SearchPickerDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int dialogWidth = 560;
    static constexpr int dialogHeight = 620;

    QLineEdit *searchEdit() const { return m_search; }
    QListWidget *list() const { return m_list; }
    // The texts of the entries the list shows, in order.
    QStringList shownEntries() const;

protected:
    SearchPickerDialog(const QString &title, const QString &searchHint, const QString &listName,
                       QWidget *parent);

    // Rebuilds the list for the search text.
    virtual void refill(const QString &searchText) = 0;
    // An entry of the list was chosen.
    virtual void choose(QListWidgetItem *item) = 0;
    // Enter in the search field: the first entry listed, if any.
    virtual void chooseFromSearch();
    // Room between the search field and the list (the business types' custom entry).
    QVBoxLayout *extraSlot() const { return m_extra; }

private:
    QLineEdit *m_search;
    QListWidget *m_list;
    QVBoxLayout *m_extra;
};

} // namespace ledgora
