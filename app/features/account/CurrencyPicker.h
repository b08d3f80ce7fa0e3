#pragma once

#include "core/models/Records.h"
#include "features/account/SearchPickerDialog.h"

#include <optional>

namespace ledgora {

// Chooses the business currency: every currency whose code or name contains the search text
// (lower-cased, not trimmed), each shown as "CODE • Name" with its symbol at the end.
class LEDGORA_APP_EXPORT CurrencyPicker : public SearchPickerDialog
{
    Q_OBJECT
public:
    explicit CurrencyPicker(QWidget *parent = nullptr);

    std::optional<CurrencyOption> chosen() const { return m_chosen; }
    // The codes of the currencies the list shows, in order.
    QStringList shownCodes() const;

    // Opens the dialog and waits: the currency chosen, or nothing when it was dismissed.
    static std::optional<CurrencyOption> pick(QWidget *parent);

protected:
    void refill(const QString &searchText) override;
    void choose(QListWidgetItem *item) override;

private:
    std::optional<CurrencyOption> m_chosen;
};

} // namespace ledgora
