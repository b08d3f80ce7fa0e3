#pragma once

#include "ui/widgets/FormDialog.h"

class QListWidget;

namespace ledgora {

class AppStore;
class TextField;

// "Branches": the business's branches (name, and the address or "No address") and fields to add
// one more. It stays open after adding, so several can be added in a row; the list follows the
// store.
class LEDGORA_APP_EXPORT BranchesDialog : public FormDialog
{
    Q_OBJECT
public:
    static constexpr int dialogWidth = 520;
    static constexpr int contentHeight = 420;

    BranchesDialog(AppStore &store, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    TextField *nameField() const { return m_name; }
    TextField *addressField() const { return m_address; }

    // "Add branch": adds the branch typed in (nothing for a blank name) and empties both fields;
    // the dialog stays open.
    void save() override;

private:
    void refill();

    AppStore &m_store;
    QListWidget *m_list;
    TextField *m_name;
    TextField *m_address;
};

} // namespace ledgora
