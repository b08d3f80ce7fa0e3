#include "main/ConnectServerScreen.h"

#include "core/backend/ConnectionCheck.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/FormCard.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/PremiumShell.h"
#include "ui/widgets/TextField.h"

#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QScrollArea>
#include <QVBoxLayout>

namespace ledgora {

namespace {

const QString kConnectLabel = QStringLiteral("Connect");

QCoro::Task<void> runCheck(QPointer<ConnectServerScreen> screen, QNetworkAccessManager *network,
                           BackendConfig config, std::function<void(const QString &)> done)
{
    const QString problem = co_await checkBackendConnection(*network, config);
    if (screen)
        done(problem);
}

} // namespace

ConnectServerScreen::ConnectServerScreen(const QString &configFilePath, Connected connected,
                                         QWidget *parent)
    : QWidget(parent)
    , m_configFilePath(configFilePath)
    , m_connected(std::move(connected))
    , m_network(new QNetworkAccessManager(this))
{
    setObjectName(QStringLiteral("connectServerScreen"));
    auto *card = new FormCard;
    card->setObjectName(QStringLiteral("connectServerCard"));

    QLabel *title = AppTheme::label(tr("Connect to a shop server"), 28, 800, AppTheme::onSurface, card);
    title->setObjectName(QStringLiteral("connectServerTitle"));
    card->addWidget(title);
    card->addSpacing(8);

    QLabel *intro = AppTheme::label(
        tr("Enter the address and key of your shop server. On the server's PC, the command "
           "\"ledgora-backend access\" shows both."),
        14, 400, AppTheme::mutedText, card);
    intro->setObjectName(QStringLiteral("connectServerIntro"));
    intro->setWordWrap(true);
    card->addWidget(intro);
    card->addSpacing(24);

    m_addressField = new TextField(tr("Server address"), QStringLiteral("dns"), card);
    m_addressField->setObjectName(QStringLiteral("serverAddressField"));
    m_addressField->lineEdit()->setObjectName(QStringLiteral("serverAddressEdit"));
    m_addressField->setHint(QStringLiteral("https://shop.example.com or http://127.0.0.1:54330"));
    m_addressField->lineEdit()->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    card->addWidget(m_addressField);
    card->addSpacing(15);

    // The key is kept off the screen like a password.
    m_keyField = new TextField(tr("Key"), QStringLiteral("key"), card);
    m_keyField->setObjectName(QStringLiteral("serverKeyField"));
    m_keyField->lineEdit()->setObjectName(QStringLiteral("serverKeyEdit"));
    m_keyField->setPasswordHidden(true);
    card->addWidget(m_keyField);
    card->addSpacing(12);

    m_messageLabel = AppTheme::label(QString(), 13, 500, AppTheme::error, card);
    m_messageLabel->setObjectName(QStringLiteral("connectServerMessage"));
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setAccessibleName(tr("Connection problem"));
    m_messageLabel->hide();
    card->addWidget(m_messageLabel);
    card->addSpacing(12);

    m_connectButton = new GoldButton(kConnectLabel, [this] { connectToServer(); }, QString(), card);
    m_connectButton->setObjectName(QStringLiteral("connectServerButton"));
    m_connectButton->setAccessibleName(kConnectLabel);
    card->addWidget(m_connectButton);
    card->addSpacing(16);

    QLabel *other = AppTheme::label(
        tr("A hosted project is set the same way, or with the settings backend_url and "
           "backend_publishable_key in %1, or the environment variables LEDGORA_BACKEND_URL and "
           "LEDGORA_BACKEND_PUBLISHABLE_KEY.")
            .arg(m_configFilePath),
        12, 400, AppTheme::mutedText, card);
    other->setObjectName(QStringLiteral("connectServerOtherWays"));
    other->setWordWrap(true);
    other->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->addWidget(other);

    // Centred and scrolling as a whole when the window is small, like the sign-in screens.
    auto *shell = new PremiumShell(card, 560, this);
    shell->scrollArea()->setAccessibleName(tr("Connect to a shop server"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(shell);

    connect(m_addressField->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { m_keyField->lineEdit()->setFocus(); });
    connect(m_keyField->lineEdit(), &QLineEdit::returnPressed, this,
            &ConnectServerScreen::connectToServer);
    setFocusProxy(m_addressField->lineEdit());
}

QString ConnectServerScreen::message() const
{
    return m_messageLabel->isVisible() ? m_messageLabel->text() : QString();
}

void ConnectServerScreen::showProblem(const QString &problem)
{
    m_messageLabel->setText(problem);
    m_messageLabel->setVisible(!problem.isEmpty());
}

void ConnectServerScreen::setChecking(bool checking)
{
    m_checking = checking;
    m_connectButton->setBusy(checking, tr("Checking..."));
    m_addressField->setEnabled(!checking);
    m_keyField->setEnabled(!checking);
}

void ConnectServerScreen::connectToServer()
{
    if (m_checking)
        return;
    const BackendConfigResult entered =
        validateEnteredBackendConfig(m_addressField->text(), m_keyField->text());
    if (!entered.ok()) {
        showProblem(entered.error);
        return;
    }
    showProblem(QString());
    setChecking(true);
    const BackendConfig config = *entered.config;
    runCheck(QPointer<ConnectServerScreen>(this), m_network, config,
             [this, config](const QString &problem) {
                 setChecking(false);
                 if (!problem.isEmpty()) {
                     showProblem(problem);
                     return;
                 }
                 const QString saveProblem = saveBackendConfig(config, m_configFilePath);
                 if (!saveProblem.isEmpty()) {
                     showProblem(saveProblem);
                     return;
                 }
                 if (m_connected)
                     m_connected(config);
             });
}

} // namespace ledgora
