#pragma once

#include "ui/widgets/FormDialog.h"

#include <functional>

class QTreeWidget;

namespace ledgora {

class AppStore;

// The till's sales that the backend refused for a reason that will not change by itself (a
// product deleted meanwhile, say), each with that reason. "Try again" sends them once more; they
// stay on the till until the backend takes them.
class PendingSalesDialog : public FormDialog
{
    Q_OBJECT
public:
    PendingSalesDialog(AppStore &store, std::function<QString(double)> money, QWidget *parent = nullptr);

    void save() override;
    void rebuild();

    static constexpr int dialogWidth = 760;

private:
    AppStore &m_store;
    std::function<QString(double)> m_money;
    QTreeWidget *m_list;
};

} // namespace ledgora
