#pragma once

#include "AppExport.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ledgora {

class DropdownField;
class TextField;

// The look of the staff dialogs: a title, a column of content that scrolls when it is taller than
// the window allows, and a row of buttons at the bottom right: an optional plain "Cancel" that
// closes and a filled main button that runs submit(). The dialog decides in submit() whether it
// closes. Fixed width, in logical pixels.
class LEDGORA_APP_EXPORT StaffDialog : public QDialog
{
    Q_OBJECT
public:
    StaffDialog(const QString &title, int width, const QString &mainLabel, bool withCancel,
                QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QVBoxLayout *content() const { return m_content; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *mainButton() const { return m_main; }

    // What the main button does; closes the dialog unless overridden.
    virtual void submit() { accept(); }

    // Shows the dialog modally and waits; true when it was accepted. The dialog is deleted
    // afterwards (also when the page under it goes away meanwhile).
    static bool run(StaffDialog *dialog);

protected:
    // Fields of the dialog's form, added to the content column.
    TextField *addTextField(const QString &label, const QString &objectName);
    DropdownField *addDropdown(const QString &label, const QString &objectName);
    // A muted line of text under the field before it.
    QLabel *addNote(const QString &text, const QString &objectName);
    // A password field with the eye button (tooltip "Show password" while hidden, "Hide password"
    // while shown); hidden at first.
    TextField *addPasswordField(const QString &label, const QString &objectName);

    void showEvent(QShowEvent *event) override;

private:
    QString m_title;
    QVBoxLayout *m_content;
    QWidget *m_scroll;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_main;
};

} // namespace ledgora
