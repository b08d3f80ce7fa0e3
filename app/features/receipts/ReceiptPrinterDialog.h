#pragma once

#include "features/receipts/escpos/ReceiptPrinterSettings.h"
#include "ui/widgets/FormDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace ledgora {

class TextField;

// "Receipt printer": which printer this till prints its receipts on (none, the system's printers,
// or a thermal printer in ESC/POS over the network or a device file), its paper and code page,
// the cash drawer, printing after every sale, and "Print test page". "Save" keeps the settings on
// this computer.
class LEDGORA_APP_EXPORT ReceiptPrinterDialog : public FormDialog
{
    Q_OBJECT
public:
    static const QString testPageSentMessage;  // "Test page sent to the printer."
    static const QString testPageFailedPrefix; // "Test page not printed: "

    // `businessName` and the currency go on the test page.
    ReceiptPrinterDialog(const ReceiptPrinterSettings &settings, const QString &businessName,
                         const QString &currencySymbol, const QString &currencyCode, QWidget *parent = nullptr);

    // The settings as the dialog shows them now.
    ReceiptPrinterSettings settings() const;
    void save() override;
    // Sends the test page with the settings shown (saved or not); the answer appears in the dialog.
    void printTestPage();

    QLabel *statusLabel() const { return m_status; }

private:
    void showFields();

    QString m_businessName;
    QString m_currencySymbol;
    QString m_currencyCode;
    QComboBox *m_kind;
    QWidget *m_escPosFields;
    QComboBox *m_connection;
    TextField *m_host;
    TextField *m_port;
    TextField *m_device;
    QComboBox *m_paper;
    QComboBox *m_codePage;
    QComboBox *m_drawer;
    QComboBox *m_timeout;
    QCheckBox *m_autoPrint;
    QPushButton *m_testButton;
    QLabel *m_status;
    bool m_testing = false;
};

} // namespace ledgora
