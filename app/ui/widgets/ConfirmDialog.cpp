#include "ui/widgets/ConfirmDialog.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ledgora {

namespace {
std::optional<bool> s_nextAnswer;
bool s_nextOption = false;
QString s_lastTitle;
} // namespace

ConfirmDialog::ConfirmDialog(const QString &title,
                             const QString &text,
                             const QString &noLabel,
                             const QString &yesLabel,
                             QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(360);
    setStyleSheet(QStringLiteral("#confirmDialog { background: %1; }")
                      .arg(QColor(AppTheme::surface).name()));

    auto *heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    heading->setFont(AppTheme::font(22, 700));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::onSurface).name()));
    auto *body = new QLabel(text, this);
    body->setObjectName(QStringLiteral("confirmText"));
    body->setWordWrap(true);
    body->setFont(AppTheme::font(14));
    body->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::mutedText).name()));

    auto *no = new QPushButton(noLabel, this);
    no->setObjectName(QStringLiteral("noButton"));
    AppTheme::setVariant(no, QStringLiteral("text"));
    auto *yes = new QPushButton(yesLabel, this);
    yes->setObjectName(QStringLiteral("yesButton"));
    AppTheme::setVariant(yes, QStringLiteral("filled"));
    yes->setDefault(true);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(no);
    buttons->addSpacing(8);
    buttons->addWidget(yes);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 20);
    column->setSpacing(0);
    column->addWidget(heading);
    column->addSpacing(16);
    column->addWidget(body);
    column->addSpacing(24);
    column->addLayout(buttons);
}

void ConfirmDialog::setLook(const ConfirmLook &look)
{
    auto *yes = findChild<QPushButton *>(QStringLiteral("yesButton"));
    if (!yes)
        return;
    const QRgb text = look.destructive ? AppTheme::error : AppTheme::onAccent;
    if (look.destructive) {
        AppTheme::setVariant(yes, QStringLiteral("text"));
        yes->setDefault(false);
        yes->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(AppTheme::error).name()));
    }
    if (!look.yesIcon.isEmpty())
        yes->setIcon(materialIcon(look.yesIcon, AppTheme::color(text), 18));
    if (!look.option.isEmpty() && !findChild<QCheckBox *>(QStringLiteral("confirmOption"))) {
        auto *option = new QCheckBox(look.option, this);
        option->setObjectName(QStringLiteral("confirmOption"));
        option->setAccessibleName(look.option);
        option->setFont(AppTheme::font(14));
        auto *column = qobject_cast<QVBoxLayout *>(layout());
        // Under the sentence, above the buttons.
        const int body = column->indexOf(findChild<QLabel *>(QStringLiteral("confirmText")));
        column->insertSpacing(body + 1, 16);
        column->insertWidget(body + 2, option);
    }
}

bool ConfirmDialog::ask(QWidget *parent,
                        const QString &title,
                        const QString &text,
                        const QString &noLabel,
                        const QString &yesLabel)
{
    return ask(parent, title, text, noLabel, yesLabel, ConfirmLook{});
}

bool ConfirmDialog::ask(QWidget *parent,
                        const QString &title,
                        const QString &text,
                        const QString &noLabel,
                        const QString &yesLabel,
                        const ConfirmLook &look,
                        bool *optionChecked)
{
    s_lastTitle = title;
    if (optionChecked)
        *optionChecked = false;
    if (s_nextAnswer) {
        const bool answer = *s_nextAnswer;
        s_nextAnswer.reset();
        if (optionChecked)
            *optionChecked = answer && s_nextOption;
        s_nextOption = false;
        return answer;
    }
    // On the heap and watched: the screen under the dialog may be replaced while it is open (the
    // idle lock), and the dialog goes with it.
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(title, text, noLabel, yesLabel, parent);
    dialog->setLook(look);
    const int result = dialog->exec();
    if (!dialog)
        return false;
    if (optionChecked) {
        if (auto *option = dialog->findChild<QCheckBox *>(QStringLiteral("confirmOption")))
            *optionChecked = result == QDialog::Accepted && option->isChecked();
    }
    delete dialog.data();
    return result == QDialog::Accepted;
}

void ConfirmDialog::setNextAnswer(std::optional<bool> answer, bool optionChecked)
{
    s_nextAnswer = answer;
    s_nextOption = optionChecked;
}

QString ConfirmDialog::lastTitle()
{
    return s_lastTitle;
}

} // namespace ledgora
