#pragma once

#include "core/models/Records.h"
#include "features/dashboard/DashboardSection.h"
#include "AppExport.h"

#include <QSet>

class QPushButton;
class QStackedWidget;

namespace ledgora {

class CustomerRowDelegate;
class CustomerRowsModel;
class ExpandableRowsView;
class ModuleFrame;

// "Customers": the branch's customers by name, each with what they bought, spent and still owe;
// a row opens onto the customer's figures, the edit button and the purchase history. The header's
// "Add customer" opens the shared person dialog. Open rows stay open across store changes and
// visits.
class LEDGORA_APP_EXPORT CustomersSection : public DashboardSection
{
    Q_OBJECT
public:
    CustomersSection(DashboardContext &context, QWidget *parent = nullptr);
    ~CustomersSection() override;

    void refresh() override;

    // The person dialog for a customer.
    void addCustomer();
    // The edit dialog for a customer.
    void editCustomerDialog(const PersonRecord &customer);

    const QSet<QString> &expandedCustomers() const { return m_expanded; }
    CustomerRowsModel *model() const { return m_model; }
    ExpandableRowsView *view() const { return m_view; }
    QPushButton *addButton() const { return m_addButton; }
    // Whether the empty message is shown instead of the list.
    bool showsEmptyMessage() const;

private:
    QWidget *makeDetail(int row);

    QSet<QString> m_expanded;
    ModuleFrame *m_frame = nullptr;
    QPushButton *m_addButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    CustomerRowsModel *m_model = nullptr;
    CustomerRowDelegate *m_delegate = nullptr;
    ExpandableRowsView *m_view = nullptr;
};

// The shared person dialog for a new customer of the current branch (the section's "Add customer"
// and the overview's "Add Customer"); returns when it has closed.
LEDGORA_APP_EXPORT void addCustomerDialog(DashboardContext &context);

} // namespace ledgora
