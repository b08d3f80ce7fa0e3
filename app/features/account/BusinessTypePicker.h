#pragma once

#include "features/account/SearchPickerDialog.h"

#include <optional>

class QLabel;
class QPushButton;

namespace ledgora {

// Chooses the business type from the suggested list, or takes the search text as a type of the
// owner's own ("Use "…"", shown while no suggestion equals the search, ignoring case).
class LEDGORA_APP_EXPORT BusinessTypePicker : public SearchPickerDialog
{
    Q_OBJECT
public:
    explicit BusinessTypePicker(QWidget *parent = nullptr);

    // The type chosen; empty while none is.
    QString chosen() const { return m_chosen; }
    // The entry that offers the search text as a type of its own (hidden when not offered).
    QPushButton *customEntry() const { return m_custom; }
    bool offersCustom() const;

    // Opens the dialog and waits: the type chosen, or nothing when it was dismissed.
    static std::optional<QString> pick(QWidget *parent);

protected:
    void refill(const QString &searchText) override;
    void choose(QListWidgetItem *item) override;
    // Enter in the search field: the first suggestion, else the type as typed.
    void chooseFromSearch() override;

private:
    void chooseText(const QString &text);

    QPushButton *m_custom;
    QLabel *m_customTitle;
    QString m_chosen;
};

} // namespace ledgora
