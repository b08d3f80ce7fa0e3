/*
 * Edits the till's receipt printer settings and lets the user try them before they are kept. The
 * constructor fills the form from the given settings; from then on settings() reads the form back,
 * and showing fields, saving and testing all start from its result. Saving and testing stop when
 * those settings report a problem. A test page goes through the shared PrinterLink, which answers
 * by a callback, and m_testing keeps a second test out until then. A static initialiser ties the
 * dialog to the dashboard's receiptPrinter action.
 */
#include "features/receipts/ReceiptPrinterDialog.h"

#include "core/store/AppStore.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/SectionRegistry.h"
#include "features/receipts/ReceiptPrinting.h"
#include "features/receipts/escpos/CodePages.h"
#include "features/receipts/escpos/PrinterLink.h"
#include "features/receipts/escpos/ReceiptEscPos.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/MessageBar.h"
#include "ui/widgets/TextField.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ledgora {

const QString ReceiptPrinterDialog::testPageSentMessage = QStringLiteral("Test page sent to the printer.");
const QString ReceiptPrinterDialog::testPageFailedPrefix = QStringLiteral("Test page not printed: ");

namespace {

// The parent owns the field; only its combo box is returned, as that is what the caller fills and
// reads. The label is also the name for screen readers.
QComboBox *dropdown(QBoxLayout *row, const QString &label, const QString &objectName, QWidget *parent, int stretch = 0)
{
    auto *field = new DropdownField(label, QString(), parent);
    field->comboBox()->setObjectName(objectName);
    field->comboBox()->setAccessibleName(label);
    row->addWidget(field, stretch);
    return field->comboBox();
}

// Returns the whole field rather than its line edit, so that showFields can hide it as one piece.
TextField *textField(QBoxLayout *row, const QString &label, const QString &objectName, QWidget *parent, int stretch = 0)
{
    auto *field = new TextField(label, QString(), parent);
    field->lineEdit()->setObjectName(objectName);
    field->lineEdit()->setAccessibleName(label);
    row->addWidget(field, stretch);
    return field;
}

} // namespace

ReceiptPrinterDialog::ReceiptPrinterDialog(const ReceiptPrinterSettings &settings, const QString &businessName,
                                           const QString &currencySymbol, const QString &currencyCode, QWidget *parent)
    : FormDialog(QStringLiteral("Receipt printer"), 560, QStringLiteral("Save"), true, parent)
    , m_businessName(businessName)
    , m_currencySymbol(currencySymbol)
    , m_currencyCode(currencyCode)
{
    setObjectName(QStringLiteral("receiptPrinterDialog"));
    saveButton()->setAccessibleName(QStringLiteral("Save"));
    cancelButton()->setAccessibleName(cancelButton()->text());

    // Each entry carries its enum value as data, and both loading and reading go by that data.
    // Texts can be reworded freely, but the first entry is also the fallback for an unknown value.
    m_kind = dropdown(fields(), QStringLiteral("Receipt printer"), QStringLiteral("printerKindBox"), this);
    m_kind->addItem(QStringLiteral("None"), int(ReceiptPrinterSettings::Kind::none));
    m_kind->addItem(QStringLiteral("System printer (print dialog)"), int(ReceiptPrinterSettings::Kind::system));
    m_kind->addItem(QStringLiteral("Thermal printer (ESC/POS)"), int(ReceiptPrinterSettings::Kind::escPos));

    // The thermal printer's fields share one container, so a single call in showFields hides or
    // shows them together.
    m_escPosFields = new QWidget(this);
    auto *column = new QVBoxLayout(m_escPosFields);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_connection = dropdown(column, QStringLiteral("Connection"), QStringLiteral("printerConnectionBox"), m_escPosFields);
    m_connection->addItem(QStringLiteral("Network (port 9100)"), int(ReceiptPrinterSettings::Connection::network));
    m_connection->addItem(QStringLiteral("Device file (USB, serial, printer share)"),
                          int(ReceiptPrinterSettings::Connection::device));
    auto *addressRow = new QHBoxLayout;
    addressRow->setSpacing(12);
    column->addLayout(addressRow);
    m_host = textField(addressRow, QStringLiteral("Printer address"), QStringLiteral("printerHostEdit"), m_escPosFields, 3);
    m_host->setHint(QStringLiteral("192.168.1.50"));
    m_port = textField(addressRow, QStringLiteral("Port"), QStringLiteral("printerPortEdit"), m_escPosFields, 1);
    // The validator keeps letters out, but the field can still be left empty; settings() turns
    // that into port 0.
    m_port->lineEdit()->setValidator(new QIntValidator(1, 65535, m_port));
    // Shares its row with the address and the port: showFields shows either those two or this one.
    m_device = textField(addressRow, QStringLiteral("Device"), QStringLiteral("printerDeviceEdit"), m_escPosFields);
#ifdef Q_OS_WIN
    // Each backslash is doubled for C++ only; on screen the hint reads \\.\COM3 or
    // \\computer\printer.
    m_device->setHint(QStringLiteral("\\\\.\\COM3 or \\\\computer\\printer"));
#else
    m_device->setHint(QStringLiteral("/dev/usb/lp0"));
#endif
    auto *paperRow = new QHBoxLayout;
    paperRow->setSpacing(12);
    column->addLayout(paperRow);
    m_paper = dropdown(paperRow, QStringLiteral("Paper"), QStringLiteral("printerPaperBox"), m_escPosFields, 1);
    // A paper is remembered by its column count alone. Two papers with the same count could not be
    // told apart when the dialog opens again; the first would be selected.
    for (const ReceiptPrinterPaper &paper : receiptPrinterPapers())
        m_paper->addItem(paper.name, paper.columns);
    m_codePage = dropdown(paperRow, QStringLiteral("Code page"), QStringLiteral("printerCodePageBox"), m_escPosFields, 1);
    for (const escpos::CodePage &page : escpos::codePages())
        m_codePage->addItem(page.name, page.key);
    // The hint names the business's own code, such as "(NGN)", and falls back to an example when
    // the code is not known.
    auto *codePageHint = new QLabel(
        QStringLiteral("A currency symbol the code page lacks prints as the currency code (") +
            (currencyCode.isEmpty() ? QStringLiteral("for example KES") : currencyCode) + QStringLiteral(")."),
        m_escPosFields);
    codePageHint->setWordWrap(true);
    AppTheme::setTextColor(codePageHint, QColor(AppTheme::mutedText));
    column->addWidget(codePageHint);
    auto *drawerRow = new QHBoxLayout;
    drawerRow->setSpacing(12);
    column->addLayout(drawerRow);
    m_drawer = dropdown(drawerRow, QStringLiteral("Cash drawer"), QStringLiteral("printerDrawerBox"), m_escPosFields, 1);
    // The data is the pin number itself, with 0 for no drawer, and goes into drawerPin unchanged.
    m_drawer->addItem(QStringLiteral("No drawer"), 0);
    m_drawer->addItem(QStringLiteral("Pin 2 of the printer"), 2);
    m_drawer->addItem(QStringLiteral("Pin 5 of the printer"), 5);

    m_timeout = dropdown(drawerRow, QStringLiteral("Time-out"), QStringLiteral("printerTimeoutBox"), m_escPosFields, 1);
    for (int seconds : {3, 5, 10, 20, 30})
        m_timeout->addItem(QStringLiteral("%1 seconds").arg(seconds), seconds);

    m_autoPrint = new QCheckBox(QStringLiteral("Print the receipt after every sale"), m_escPosFields);
    m_autoPrint->setObjectName(QStringLiteral("printerAutoPrintBox"));
    m_autoPrint->setAccessibleName(m_autoPrint->text());
    column->addWidget(m_autoPrint);

    auto *testRow = new QHBoxLayout;
    m_testButton = new QPushButton(QStringLiteral("Print test page"), m_escPosFields);
    m_testButton->setObjectName(QStringLiteral("printTestPageButton"));
    m_testButton->setAccessibleName(m_testButton->text());
    AppTheme::setVariant(m_testButton, QStringLiteral("outlined"));
    connect(m_testButton, &QPushButton::clicked, this, &ReceiptPrinterDialog::printTestPage);
    testRow->addWidget(m_testButton);
    testRow->addStretch(1);
    column->addLayout(testRow);
    fields()->addWidget(m_escPosFields);

    // The form scrolls on a small window; it is read as the dialog's own name.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("formDialogScroll")))
        scroll->setAccessibleName(QStringLiteral("Receipt printer"));

    // Placed outside m_escPosFields, so a message can still be read while those fields are hidden.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("printerStatusLabel"));
    m_status->setAccessibleName(QStringLiteral("Printer status"));
    m_status->setWordWrap(true);
    fields()->addWidget(m_status);

    // findData gives -1 for a value the list lacks, and index -1 would leave the box without a
    // choice. The max turns it into 0, the first entry; the boxes below do the same.
    m_kind->setCurrentIndex(std::max(0, m_kind->findData(int(settings.kind))));
    m_connection->setCurrentIndex(std::max(0, m_connection->findData(int(settings.connection))));
    m_host->setText(settings.host);
    m_port->setText(QString::number(settings.port));
    m_device->setText(settings.devicePath);
    m_paper->setCurrentIndex(std::max(0, m_paper->findData(settings.columns)));
    m_codePage->setCurrentIndex(std::max(0, m_codePage->findData(settings.codePage)));
    m_drawer->setCurrentIndex(std::max(0, m_drawer->findData(settings.drawerPin)));
    // A time-out that is not in the list is added instead of replaced: 15 becomes a sixth entry
    // after 30, so opening and saving the dialog does not change it.
    const int timeoutIndex = m_timeout->findData(settings.timeoutSeconds);
    if (timeoutIndex < 0)
        m_timeout->addItem(QStringLiteral("%1 seconds").arg(settings.timeoutSeconds), settings.timeoutSeconds);
    m_timeout->setCurrentIndex(m_timeout->findData(settings.timeoutSeconds));
    m_autoPrint->setChecked(settings.autoPrint);
    // Connected only after the form is filled, so showFields does not run on half-filled fields;
    // the direct call below sets the first state.
    connect(m_kind, &QComboBox::currentIndexChanged, this, &ReceiptPrinterDialog::showFields);
    connect(m_connection, &QComboBox::currentIndexChanged, this, &ReceiptPrinterDialog::showFields);
    showFields();
}

void ReceiptPrinterDialog::showFields()
{
    // Reads the form and not the stored settings, so a change of kind or connection takes effect
    // before it is saved.
    const ReceiptPrinterSettings shown = settings();
    m_escPosFields->setVisible(shown.isEscPos());
    const bool network = shown.connection == ReceiptPrinterSettings::Connection::network;
    m_host->setVisible(network);
    m_port->setVisible(network);
    m_device->setVisible(!network);
    // An earlier message was about the previous choice, so it goes when the kind or the connection
    // changes.
    m_status->clear();
    if (!isVisible())
        return; // sized when shown
    // The form grows and shrinks with its fields, and stays centred over the window.
    fields()->activate();
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("formDialogScroll"))) {
        // In a window 700 high the room is 460, so a form that wants 520 gets 460 and scrolls. In
        // one 400 high the room is 160 and is raised to 200. The form never gets more than 600.
        const int room = parentWidget() ? parentWidget()->window()->height() - 240 : 600;
        const int wanted = std::min({fields()->parentWidget()->sizeHint().height() + 2, 600, std::max(room, 200)});
        // Equal minimum and maximum fix the height, which adjustSize below then has to take over.
        scroll->setMinimumHeight(wanted);
        scroll->setMaximumHeight(wanted);
    }
    adjustSize();
    if (QWidget *over = parentWidget() ? parentWidget()->window() : nullptr) {
        const QPoint centre = over->mapToGlobal(over->rect().center());
        // move() places the top left corner in screen coordinates: with the centre at x 900 a
        // dialog 560 wide starts at 620. It has to come after adjustSize, as width() and height()
        // must be the new ones.
        move(centre - QPoint(width() / 2, height() / 2));
    }
}

ReceiptPrinterSettings ReceiptPrinterDialog::settings() const
{
    // Hidden fields are read too, so a printer address already typed is still in the result after
    // the kind is switched to "None".
    ReceiptPrinterSettings shown;
    shown.kind = ReceiptPrinterSettings::Kind(m_kind->currentData().toInt());
    shown.connection = ReceiptPrinterSettings::Connection(m_connection->currentData().toInt());
    shown.host = m_host->text().trimmed();
    bool ok = false;
    const int port = m_port->text().trimmed().toInt(&ok);
    // An empty field or a text that is no number gives port 0, and problem() is left to judge it.
    shown.port = ok ? port : 0;
    shown.devicePath = m_device->text().trimmed();
    shown.columns = m_paper->currentData().toInt();
    shown.codePage = m_codePage->currentData().toString();
    shown.drawerPin = m_drawer->currentData().toInt();
    shown.timeoutSeconds = m_timeout->currentData().toInt();
    shown.autoPrint = m_autoPrint->isChecked();
    return shown;
}

void ReceiptPrinterDialog::save()
{
    const ReceiptPrinterSettings chosen = settings();
    // With a problem nothing is stored and the dialog stays open, with the reason below the form.
    if (const QString problem = chosen.problem(); !problem.isEmpty()) {
        m_status->setText(problem);
        AppTheme::setTextColor(m_status, QColor(AppTheme::error));
        return;
    }
    // Stored before accept(), because the accepted signal makes receiptPrinterFlow tell the user
    // that the printer was saved.
    chosen.save();
    accept();
}

void ReceiptPrinterDialog::printTestPage()
{
    // Holds off a second test until the first one has been answered, also when the call does not
    // come from the disabled button.
    if (m_testing)
        return;
    // Tests what the form shows now, without storing it. The kind is not checked here, as the
    // button is visible only while the thermal printer is chosen.
    const ReceiptPrinterSettings chosen = settings();
    if (const QString problem = chosen.problem(); !problem.isEmpty()) {
        m_status->setText(problem);
        AppTheme::setTextColor(m_status, QColor(AppTheme::error));
        return;
    }
    escpos::TextRules rules;
    rules.columns = chosen.columns;
    // The form holds only the code page's key; the table that belongs to it is looked up here.
    rules.codePage = escpos::codePage(chosen.codePage);
    rules.currencySymbol = m_currencySymbol;
    rules.currencyCode = m_currencyCode;
    QByteArray bytes = escPosTestPage(rules, m_businessName, chosen.address());
    // Set before the send, so that the answer, however soon it comes, finds the state it has to
    // undo.
    m_testing = true;
    m_testButton->setEnabled(false);
    m_status->setText(QStringLiteral("Sending the test page to ") + chosen.address() + QStringLiteral("…"));
    AppTheme::setTextColor(m_status, QColor(AppTheme::mutedText));
    // The dialog can be closed and deleted while the page is still on its way. The pointer is null
    // by then, and the callback leaves without touching the dialog.
    const QPointer<ReceiptPrinterDialog> self(this);
    PrinterLink::shared().send(ReceiptPrinting::targetOf(chosen), bytes, this, [self](const QString &failure) {
        if (!self)
            return;
        // Test and button are released on success and on failure alike, so the user can correct
        // the form and try again. An empty failure text means the page was sent.
        self->m_testing = false;
        self->m_testButton->setEnabled(true);
        self->m_status->setText(failure.isEmpty() ? testPageSentMessage : testPageFailedPrefix + failure);
        AppTheme::setTextColor(self->m_status, QColor(failure.isEmpty() ? AppTheme::lightGold : AppTheme::error));
    });
}

namespace {

// Settings' "Receipt printer" row.
void receiptPrinterFlow(DashboardContext &context)
{
    const AppStore &store = context.store();
    const BusinessStore &business = store.business();
    // Made on the heap because open() below returns while the dialog is still showing;
    // WA_DeleteOnClose frees it afterwards.
    auto *dialog = new ReceiptPrinterDialog(ReceiptPrinterSettings::load(), business.business_name,
                                            business.currencySymbol(),
                                            business.currency ? business.currency->currency_code : QString(),
                                            context.page());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The page may be gone by the time the user saves, so it is held weakly and checked before the
    // message is shown.
    const QPointer<QWidget> page(context.page());
    QObject::connect(dialog, &QDialog::accepted, dialog, [page] {
        if (page)
            MessageBar::showMessage(page, QStringLiteral("Receipt printer saved."));
    });
    dialog->open();
}

// The constant exists so that addAction runs during static initialisation; nothing reads its
// value, hence maybe_unused.
[[maybe_unused]] const bool printerFlowRegistered =
    SectionRegistry::addAction(DashboardAction::receiptPrinter, &receiptPrinterFlow);

} // namespace

} // namespace ledgora
