#pragma once

#include "AppExport.h"

#include <QDialog>

#include <optional>

namespace ledgora {

// How a question's yes button looks: filled (the default) or, where yes destroys something, a
// plain button in the error colour that is not the default; optionally with a Material icon
// before its text.
struct ConfirmLook
{
    bool destructive = false;
    QString yesIcon;
    // A check box under the sentence (unchecked), e.g. an extra step the yes may take.
    QString option;
};

// A modal yes/no question: a title, a sentence, a plain "no" button and a filled "yes" button.
// Closing it any other way (Escape, the window's close) counts as no.
class LEDGORA_APP_EXPORT ConfirmDialog : public QDialog
{
    Q_OBJECT
public:
    ConfirmDialog(const QString &title,
                  const QString &text,
                  const QString &noLabel,
                  const QString &yesLabel,
                  QWidget *parent = nullptr);

    // Shows the question and waits; true only for the yes button.
    static bool ask(QWidget *parent,
                    const QString &title,
                    const QString &text,
                    const QString &noLabel = QStringLiteral("No"),
                    const QString &yesLabel = QStringLiteral("Yes"));
    static bool ask(QWidget *parent,
                    const QString &title,
                    const QString &text,
                    const QString &noLabel,
                    const QString &yesLabel,
                    const ConfirmLook &look,
                    bool *optionChecked = nullptr);

    void setLook(const ConfirmLook &look);

    // Tests: the next ask() returns this answer at once instead of opening the dialog.
    static void setNextAnswer(std::optional<bool> answer, bool optionChecked = false);
    // Tests: the title of the last question asked (answered by the seam or not).
    static QString lastTitle();
};

} // namespace ledgora
