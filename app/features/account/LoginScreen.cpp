#include "features/account/LoginScreen.h"

#include "core/store/AppStore.h"
#include "features/account/AccountPage.h"
#include "features/account/ForgotPasswordScreen.h"
#include "features/account/RegisterScreen.h"
#include "features/account/VerifyEmailScreen.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/theme/AppTheme.h"
#include "ui/widgets/BrandMark.h"
#include "ui/widgets/FormCard.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/MessageBar.h"
#include "ui/widgets/PremiumShell.h"
#include "ui/widgets/TextField.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include <QCoroTask>

namespace ledgora {

namespace {

const QString kSignInLabel = QStringLiteral("Sign in");
const QString kSigningInLabel = QStringLiteral("Signing in...");
const QString kWrongCredentials = QStringLiteral("Email or password is incorrect.");

// Short fixed lines (the brand headline) set `lineHeight` times the font size apart. Such tight
// lines are drawn directly: glyphs may reach past their line box, as they do in print, and the
// widget keeps room below for the last line's descenders.
class LinesText : public QWidget
{
public:
    LinesText(const QStringList &lines, const QFont &font, qreal pixelSize, qreal lineHeight,
              QRgb color, QWidget *parent)
        : QWidget(parent)
        , m_lines(lines)
        , m_lineBox(lineHeight * pixelSize)
        , m_color(QColor::fromRgba(color))
    {
        setFont(font);
        const QFontMetricsF fm(font);
        // The font's ascent and descent shrink together to fill the line box.
        m_ascent = m_lineBox * fm.ascent() / (fm.ascent() + fm.descent());
        m_overhang = qMax<qreal>(0.0, fm.descent() - (m_lineBox - m_ascent));
        qreal widest = 0;
        for (const QString &line : m_lines)
            widest = qMax(widest, fm.horizontalAdvance(line));
        setFixedSize(qCeil(widest) + 2, qCeil(m_lineBox * m_lines.size() + m_overhang));
        setAccessibleName(m_lines.join(QLatin1Char(' ')));
    }

    // How far the last line's descenders reach below the line boxes.
    int overhang() const { return qCeil(m_overhang); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(font());
        p.setPen(m_color);
        for (int i = 0; i < m_lines.size(); ++i)
            p.drawText(QPointF(0, i * m_lineBox + m_ascent), m_lines.at(i));
    }

private:
    QStringList m_lines;
    qreal m_lineBox;
    qreal m_ascent = 0;
    qreal m_overhang = 0;
    QColor m_color;
};

// A label whose lines are `lineHeight` times the font size apart. Rich text spaces lines in
// proportion to the font's own line spacing, so the factor is converted to that scale.
QLabel *spacedLabel(const QString &html, const QFont &font, qreal pixelSize, qreal lineHeight,
                    QRgb color, QWidget *parent)
{
    const qreal natural = QFontMetricsF(font).lineSpacing();
    const int percent = qRound(100.0 * lineHeight * pixelSize / natural);
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setFont(font);
    AppTheme::setTextColor(label, QColor::fromRgba(color));
    label->setText(QStringLiteral("<div style=\"line-height:%1%\">%2</div>").arg(percent).arg(html));
    return label;
}


} // namespace

LoginScreen::LoginScreen(const ScreenContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("loginScreen"));

    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("loginBody"));
    body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_row = new QHBoxLayout(body);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(panelGap);

    m_brandPanel = buildBrandPanel();
    m_row->addWidget(m_brandPanel, 0, Qt::AlignVCenter);

    m_cardSlot = new QWidget(body);
    m_cardSlot->setObjectName(QStringLiteral("signInCardSlot"));
    m_cardSlotLayout = new QVBoxLayout(m_cardSlot);
    m_cardSlotLayout->setContentsMargins(0, 0, 0, 0);
    m_card = buildCard();
    m_cardSlotLayout->addWidget(m_card);
    m_row->addWidget(m_cardSlot, 1, Qt::AlignVCenter);

    m_shell = new PremiumShell(body, maxWidth, this);
    connect(m_shell, &PremiumShell::contentWidthChanged, this, &LoginScreen::applyContentWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_shell);

    applyContentWidth(m_shell->availableContentWidth());
    setFocusProxy(m_emailEdit);
}

LoginScreen::~LoginScreen() = default;

QWidget *LoginScreen::buildBrandPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("brandPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(8, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(new BrandMark(58, true, panel), 0, Qt::AlignLeft);
    column->addSpacing(48);

    auto *headline = new LinesText({tr("Run your business"), tr("with clarity.")},
                                   AppTheme::font(46, 800, -1.4), 46, 1.08, AppTheme::onSurface,
                                   panel);
    headline->setObjectName(QStringLiteral("headlineLabel"));
    column->addWidget(headline, 0, Qt::AlignLeft);
    // The gap counts from the line box, which the descenders' room already overlaps.
    column->addSpacing(qMax(0, 18 - headline->overhang()));

    QLabel *line = spacedLabel(
        QStringLiteral("Sales, stock, customers, staff and performance — all in one workspace."),
        AppTheme::font(17), 17, 1.55, AppTheme::mutedText, panel);
    line->setObjectName(QStringLiteral("taglineLabel"));
    line->setWordWrap(true);
    line->setMaximumWidth(430);
    column->addWidget(line);
    return panel;
}

FormCard *LoginScreen::buildCard()
{
    auto *card = new FormCard;
    card->setObjectName(QStringLiteral("signInCard"));

    card->contentLayout()->addWidget(new BrandMark(54, false, card), 0, Qt::AlignLeft);
    card->addSpacing(30);

    QLabel *title = AppTheme::label(tr("Welcome back"), 32, 800, AppTheme::onSurface, card);
    title->setObjectName(QStringLiteral("welcomeLabel"));
    card->addWidget(title);
    card->addSpacing(8);

    QLabel *subtitle = AppTheme::label(tr("Owners and staff sign in here."), 14, 400,
                                       AppTheme::mutedText, card);
    subtitle->setObjectName(QStringLiteral("subtitleLabel"));
    subtitle->setWordWrap(true);
    card->addWidget(subtitle);
    card->addSpacing(28);

    m_emailField = accountField(card, tr("Email address"), QStringLiteral("mail"),
                                QStringLiteral("emailEdit"));
    m_emailEdit = m_emailField->lineEdit();
    m_emailEdit->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    card->addWidget(m_emailField);
    card->addSpacing(15);

    m_passwordField = accountField(card, tr("Password"), QStringLiteral("lock"),
                                   QStringLiteral("passwordEdit"));
    m_passwordEdit = m_passwordField->lineEdit();
    m_eyeButton = m_passwordField->setTrailingButton(QString(), QString(),
                                                     [this] { togglePasswordHidden(); });
    m_eyeButton->setObjectName(QStringLiteral("passwordEyeButton"));
    card->addWidget(m_passwordField);
    card->addSpacing(4);

    m_forgotButton = new QPushButton(tr("Forgot password?"), card);
    m_forgotButton->setObjectName(QStringLiteral("forgotPasswordButton"));
    m_forgotButton->setCursor(Qt::PointingHandCursor);
    AppTheme::setVariant(m_forgotButton, QStringLiteral("text"));
    connect(m_forgotButton, &QPushButton::clicked, this, &LoginScreen::openForgotPassword);
    card->addWidget(m_forgotButton);
    card->contentLayout()->setAlignment(m_forgotButton, Qt::AlignRight);
    card->addSpacing(8);

    m_signInButton = new GoldButton(kSignInLabel, [this] { signIn(); }, QString(), card);
    m_signInButton->setObjectName(QStringLiteral("signInButton"));
    card->addWidget(m_signInButton);
    card->addSpacing(18);

    m_createAccountButton = new QPushButton(tr("Create business account"), card);
    m_createAccountButton->setObjectName(QStringLiteral("createAccountButton"));
    m_createAccountButton->setCursor(Qt::PointingHandCursor);
    AppTheme::setVariant(m_createAccountButton, QStringLiteral("outlined"));
    m_createAccountButton->setFixedHeight(54);
    connect(m_createAccountButton, &QPushButton::clicked, this, &LoginScreen::openRegister);
    card->addWidget(m_createAccountButton);

    // Enter in the e-mail field moves on to the password; Enter there signs in.
    connect(m_emailEdit, &QLineEdit::returnPressed, this, [this] { m_passwordEdit->setFocus(); });
    connect(m_passwordEdit, &QLineEdit::returnPressed, this, &LoginScreen::signIn);

    showPasswordState();
    return card;
}

void LoginScreen::applyContentWidth(int width)
{
    m_wide = width >= wideBreakpoint;
    m_brandPanel->setVisible(m_wide);
    if (m_wide) {
        // Brand panel and card each take half of what the gap leaves; the card keeps to the
        // right end of its half.
        const int half = (width - panelGap) / 2;
        m_brandPanel->setFixedWidth(half);
        m_cardSlot->setFixedWidth(half);
        m_card->setFixedWidth(qMin(cardMaxWidth, half));
        m_cardSlotLayout->setAlignment(m_card, Qt::AlignRight | Qt::AlignVCenter);
    } else {
        m_cardSlot->setMinimumWidth(0);
        m_cardSlot->setMaximumWidth(QWIDGETSIZE_MAX);
        m_card->setFixedWidth(qMax(0, qMin(cardMaxWidth, width)));
        m_cardSlotLayout->setAlignment(m_card, Qt::AlignHCenter | Qt::AlignVCenter);
    }
}

void LoginScreen::togglePasswordHidden()
{
    m_passwordHidden = !m_passwordHidden;
    showPasswordState();
}

void LoginScreen::showPasswordState()
{
    // The crossed-out eye while the password is hidden, the open eye while it shows.
    ledgora::showPasswordState(m_passwordField, m_passwordHidden);
}

void LoginScreen::setSigningIn(bool signingIn)
{
    m_signingIn = signingIn;
    m_signInButton->setBusy(signingIn, kSigningInLabel);
}

void LoginScreen::signIn()
{
    if (m_signingIn)
        return;
    setSigningIn(true);
    // No check of the fields here: the auth service judges empty or malformed input.
    QCoro::connect(m_context.store.session().signIn(m_emailEdit->text(), m_passwordEdit->text()), this,
                   [this](bool signedIn) { finishSignIn(signedIn); });
}

bool LoginScreen::isStillOpen() const
{
    // A screen taken out of the history waits for deletion; it must not navigate any more.
    return m_context.navigator.holds(this);
}

void LoginScreen::finishSignIn(bool signedIn)
{
    if (!isStillOpen())
        return;
    setSigningIn(false);

    // A sign-in that succeeded is followed by the application root, which replaces every screen
    // with the dashboard.
    if (signedIn)
        return;
    const SessionStore &session = m_context.store.session();
    if (session.lastSignInNeedsEmailVerification()) {
        // No code has been sent yet: the user asks for one on the verification screen.
        m_context.navigator.push(
            new VerifyEmailScreen(m_context, m_emailEdit->text().trimmed(), false, nullptr,
                                  m_passwordEdit->text()));
        return;
    }
    MessageBar::showMessage(this, session.friendlyLastAuthError(kWrongCredentials));
}

void LoginScreen::openForgotPassword()
{
    m_context.navigator.push(new ForgotPasswordScreen(m_context, m_emailEdit->text().trimmed()));
}

void LoginScreen::openRegister()
{
    m_context.navigator.push(new RegisterScreen(m_context));
}

} // namespace ledgora
