#pragma once

#include "AppExport.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ledgora {

class TextField;

// The look of the small modal forms (add a supplier, a product, a stock receipt, an expense): the
// title, a column of fields (scrollable when the dialog asks for it) and a row of two buttons at
// the bottom right, a plain "Cancel" that closes and a filled one that asks the dialog to save.
// The dialog decides in save() whether it closes (accept()) or stays open.
class LEDGORA_APP_EXPORT FormDialog : public QDialog
{
    Q_OBJECT
public:
    FormDialog(const QString &title,
               int width,
               const QString &saveLabel,
               bool scrollable = false,
               QWidget *parent = nullptr);

    QString title() const { return m_title; }
    // The column the fields go into, top to bottom.
    QVBoxLayout *fields() const { return m_fields; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const { return m_save; }

    // A text field whose editor carries the label as its accessible name.
    TextField *addTextField(const QString &label, const QString &objectName);

    // What the save button does.
    virtual void save() = 0;

protected:
    // A scrollable dialog opens as tall as its fields, up to 600 logical pixels.
    void showEvent(QShowEvent *event) override;

private:
    QString m_title;
    QVBoxLayout *m_fields;
    QWidget *m_scroll = nullptr;
    QPushButton *m_cancel;
    QPushButton *m_save;
};

} // namespace ledgora
