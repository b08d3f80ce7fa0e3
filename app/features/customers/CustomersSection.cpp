#include "features/customers/CustomersSection.h"

#include "core/models/Clock.h"
#include "core/store/AppStore.h"
#include "features/customers/CustomerDetail.h"
#include "features/customers/CustomerRows.h"
#include "features/customers/EditCustomerDialog.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/blocks/ExpandableRowsView.h"
#include "features/dashboard/blocks/SectionExport.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/EmptyMessage.h"
#include "ui/widgets/PersonDialog.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace ledgora {

CustomersSection::CustomersSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::customers, parent)
{
    setObjectName(QStringLiteral("customersSection"));

    m_addButton = new QPushButton(QStringLiteral("Add customer"));
    m_addButton->setObjectName(QStringLiteral("addCustomerButton"));
    m_addButton->setIcon(materialIcon(QStringLiteral("add"), AppTheme::color(AppTheme::onAccent), 18));
    AppTheme::setVariant(m_addButton, QStringLiteral("filled"));
    connect(m_addButton, &QPushButton::clicked, this, &CustomersSection::addCustomer);

    m_model = new CustomerRowsModel([&context](double value) { return context.money(value); }, m_expanded, this);
    m_delegate = new CustomerRowDelegate(this);
    m_view = new ExpandableRowsView(m_expanded);
    m_view->setObjectName(QStringLiteral("customersView"));
    m_view->setAccessibleName(QStringLiteral("Customers"));
    m_view->setRows(
        m_model, m_delegate, [this](int row) { return m_model->rowAt(row).customer.id; },
        [this](int row) { return makeDetail(row); });

    m_stack = new QStackedWidget;
    m_stack->addWidget(listCard(m_view));
    auto *empty = new EmptyMessage(QStringLiteral("people"), QStringLiteral("No customers yet."));
    empty->setObjectName(QStringLiteral("customersEmptyMessage"));
    m_stack->addWidget(listCard(QList<QWidget *>{empty}));

    m_frame = moduleFrame(context, m_stack, DashboardSections::frameTitle(DashboardSections::customers), m_addButton);
    m_frame->addHeaderButton(sectionExportButton(this, context, QStringLiteral("exportCustomersButton"), [this] {
        const AppStore &store = this->context().store();
        QList<PersonRecord> listed;
        for (int row = 0; row < m_model->customerCount(); ++row)
            listed.append(m_model->rowAt(row).customer);
        return customersExport(listed, store.customers().salesIndex(), exportCurrencyCode(store),
                               exportFileName(QStringLiteral("customers"), Clock::now().date()));
    }));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    refresh();
}

CustomersSection::~CustomersSection()
{
    // The view and its open details read this section's model and state; they go first.
    delete m_frame;
}

void CustomersSection::refresh()
{
    const CustomerStore &customers = context().store().customers();
    m_model->setRows(sortedCustomerRows(customers.branchCustomers(), customers.salesIndex()));
    m_view->restoreExpanded();
    m_stack->setCurrentIndex(m_model->customerCount() > 0 ? 0 : 1);
    m_frame->refresh();
}

bool CustomersSection::showsEmptyMessage() const
{
    return m_stack->currentIndex() == 1;
}

QWidget *CustomersSection::makeDetail(int row)
{
    const PersonRecord customer = m_model->rowAt(row).customer;
    // The dialog opens after the click has been handled: a store change while it is open rebuilds
    // the open rows, and with them the button that was pressed.
    return new CustomerDetail(context(), customer, [this, customer] {
        QTimer::singleShot(0, this, [this, customer] { editCustomerDialog(customer); });
    });
}

void CustomersSection::addCustomer()
{
    addCustomerDialog(context());
}

void CustomersSection::editCustomerDialog(const PersonRecord &customer)
{
    EditCustomerDialog::run(context(), customer);
}

void addCustomerDialog(DashboardContext &context)
{
    personDialog(context.store(), context.page(), true);
}

} // namespace ledgora

namespace ledgora {

namespace {

SectionEntry describeCustomersSection()
{
    return {DashboardSections::customers,
            QStringLiteral("people_alt"),
            QString(),
            70,
            {UserRole::owner, UserRole::manager},
            [](DashboardContext &context) -> DashboardSection * { return new CustomersSection(context); }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeCustomersSection);
// The overview's "Add Customer".
[[maybe_unused]] const bool addCustomerRegistered = SectionRegistry::addAction(DashboardAction::addCustomer,
                                                                               &addCustomerDialog);

} // namespace

} // namespace ledgora
