// The "AI Assistant" section: questions about the business answered from its own figures.

#include "features/assistant/AssistantSection.h"

#include "core/backend/DebugLog.h"
#include "core/models/ErrorTranslation.h"
#include "core/store/AppStore.h"
#include "features/assistant/AiMessageBubble.h"
#include "features/assistant/AiQuestionField.h"
#include "features/assistant/ProgressSpinner.h"
#include "features/dashboard/blocks/DashboardBlocks.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "features/dashboard/SectionRegistry.h"
#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/GoldButton.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ledgora {

namespace {

// Texts are made outside the coroutine bodies: GCC 12 miscompiles string literals there.
QString requestFailedLog()
{
    return QStringLiteral("AI request failed");
}

QString historyLoadFailedLog()
{
    return QStringLiteral("AI chat history load failed");
}

QString answerFallback()
{
    return QStringLiteral("I could not answer that right now. Please try again.");
}

QString clearFallback()
{
    return QStringLiteral("Could not clear the AI chat. Please try again.");
}

QString unknownError()
{
    return QStringLiteral("unknown error");
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(AppTheme::hairline));
    line->setPalette(palette);
    return line;
}

// The small rounded square with the sparkle in the header.
class SparkleBadge : public QWidget
{
public:
    explicit SparkleBadge(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(40, 40);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(iconLabel(QStringLiteral("auto_awesome"), QColor(AppTheme::lightGold), 22, this), 0,
                          Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppTheme::color(AppTheme::gold, 0.35), 1));
        painter.setBrush(AppTheme::color(AppTheme::gold, 0.14));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

} // namespace

AssistantSection::AssistantSection(DashboardContext &context, QWidget *parent)
    : DashboardSection(context, DashboardSections::aiAssistant, parent)
    , m_messages{aiGreeting()}
{
    setObjectName(QStringLiteral("assistantSection"));

    auto *panel = new DashboardPanel;
    panel->setObjectName(QStringLiteral("assistantPanel"));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(divider(panel));

    m_area = new QStackedWidget(panel);
    auto *loading = new QWidget(m_area);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new ProgressSpinner(30, QColor(AppTheme::gold), 3.0, loading);
    spinner->setObjectName(QStringLiteral("aiHistorySpinner"));
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_area->addWidget(loading);

    m_list = new QScrollArea(m_area);
    m_list->setObjectName(QStringLiteral("aiMessageList"));
    m_list->setAccessibleName(QStringLiteral("Conversation"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(m_list);
    m_listLayout = new QVBoxLayout(content);
    m_listLayout->setContentsMargins(18, 18, 18, 18);
    m_listLayout->setSpacing(10);
    m_thinking = new AiThinkingBubble(content);
    m_thinking->hide();
    m_listLayout->addWidget(m_thinking);
    m_listLayout->addStretch(1);
    m_list->setWidget(content);
    // setWidget makes the content opaque; the panel must show through.
    content->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_area->addWidget(m_list);
    column->addWidget(m_area, 1);

    column->addWidget(divider(panel));
    column->addWidget(makeInputRow());

    m_frame = moduleFrame(context, panel, DashboardSections::frameTitle(DashboardSections::aiAssistant));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_frame);

    // While the list is moved to its end, content that grows moves the end along.
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_scrollAnimation && m_scrollAnimation->state() == QAbstractAnimation::Running)
            m_scrollAnimation->setEndValue(maximum);
    });

    rebuildChat();
    // The stored chat is read once, when the dashboard makes the section.
    loadAiChatHistory();
}

AssistantSection::~AssistantSection() = default;

QWidget *AssistantSection::makeHeader()
{
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 14, 16);
    row->setSpacing(12);
    row->addWidget(new SparkleBadge(header));

    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = AppTheme::label(QStringLiteral("Ask Ledgora"), 17, 800, AppTheme::onSurface, header);
    title->setObjectName(QStringLiteral("aiTitleLabel"));
    titles->addWidget(title);
    titles->addWidget(AppTheme::label(QStringLiteral("Ask anything about your business."), 13, 400,
                                      AppTheme::mutedText, header));
    row->addLayout(titles, 1);

    m_clearButton = new QToolButton(header);
    m_clearButton->setObjectName(QStringLiteral("clearChatButton"));
    m_clearButton->setToolTip(QStringLiteral("Clear chat"));
    m_clearButton->setAccessibleName(QStringLiteral("Clear chat"));
    m_clearButton->setIcon(materialIcon(QStringLiteral("delete_outline"), QColor(AppTheme::mutedText), 22));
    m_clearButton->setIconSize(QSize(22, 22));
    m_clearButton->setFixedSize(40, 40);
    m_clearButton->setCursor(Qt::PointingHandCursor);
    m_clearButton->setStyleSheet(QStringLiteral("QToolButton { border-radius: 20px; }"));
    connect(m_clearButton, &QToolButton::clicked, this, &AssistantSection::clearAiChatHistory);
    row->addWidget(m_clearButton, 0, Qt::AlignVCenter);
    return header;
}

QWidget *AssistantSection::makeInputRow()
{
    auto *input = new QWidget;
    auto *row = new QHBoxLayout(input);
    row->setContentsMargins(16, 14, 16, 16);
    row->setSpacing(12);

    m_field = new AiQuestionField(QStringLiteral("Ask anything about your business..."), input);
    connect(m_field, &AiQuestionField::submitted, this, [this] { sendAiQuestion(); });
    row->addWidget(m_field, 1, Qt::AlignBottom);

    m_askButton = new GoldButton(QStringLiteral("Ask"), [this] { sendAiQuestion(); }, QStringLiteral("send"), input);
    m_askButton->setObjectName(QStringLiteral("askButton"));
    m_askButton->setFixedHeight(48);
    m_askButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_askButton, 0, Qt::AlignBottom);
    return input;
}

AiThinkingBubble *AssistantSection::thinkingBubble() const
{
    return m_thinking->isHidden() ? nullptr : m_thinking;
}

bool AssistantSection::stillShown() const
{
    return context().isShown();
}

void AssistantSection::refresh()
{
    m_frame->refresh();
}

void AssistantSection::entered()
{
    m_field->setFocus();
}

void AssistantSection::replaceMessages(QList<AiChatMessage> messages)
{
    m_messages = std::move(messages);
    m_replaced = true;
}

void AssistantSection::rebuildChat()
{
    // The chat only grows at its end or is replaced whole, so the bubbles on screen are either a
    // prefix of it or stale.
    if (m_replaced || m_bubbles.size() > m_messages.size()) {
        for (AiMessageBubble *bubble : std::as_const(m_bubbles))
            delete bubble;
        m_bubbles.clear();
        m_replaced = false;
    }
    QWidget *content = m_list->widget();
    for (qsizetype i = m_bubbles.size(); i < m_messages.size(); ++i) {
        auto *bubble = new AiMessageBubble(m_messages.at(i), content);
        m_listLayout->insertWidget(int(m_bubbles.size()), bubble);
        m_bubbles.append(bubble);
    }
    m_thinking->setVisible(m_sending);

    m_area->setCurrentIndex(m_loadingHistory ? 0 : 1);
    m_clearButton->setEnabled(!m_sending && !m_clearing && m_messages.size() >= 2);
    m_field->setReadOnly(m_sending);
    m_askButton->setBusy(m_sending);
    m_askButton->setEnabled(!m_sending);
}

void AssistantSection::scrollAiToBottom()
{
    QPointer<AssistantSection> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || !self->stillShown() || !self->m_list->isVisible())
            return;
        QScrollBar *bar = self->m_list->verticalScrollBar();
        if (self->m_scrollAnimation)
            self->m_scrollAnimation->stop();
        auto *animation = new QPropertyAnimation(bar, "value", self);
        animation->setDuration(220);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        self->m_scrollAnimation = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

QCoro::Task<void> AssistantSection::sendAiQuestion()
{
    if (m_sending)
        co_return;
    const QString question = m_field->text().trimmed();
    if (question.isEmpty())
        co_return;
    if (!context().requireConnection())
        co_return;
    // Taken before the question joins the chat: the greeting and the question are not sent.
    const QJsonArray history = aiHistoryForRequest(m_messages, AssistantStore::historyLimit);

    m_field->clear();
    m_messages.append(AiChatMessage{true, question, false});
    m_sending = true;
    rebuildChat();
    scrollAiToBottom();

    QPointer<AssistantSection> self(this);
    AssistantStore &assistant = context().store().assistant();
    bool failed = false;
    QString failureLog;
    QString notice;
    try {
        co_await assistant.saveAiChatMessage(true, question);
        const QString answer = co_await assistant.askAiAssistant(question, history);
        if (!self || !self->stillShown())
            co_return;
        self->m_messages.append(AiChatMessage{false, answer, false});
        self->rebuildChat();
        co_await assistant.saveAiChatMessage(false, answer);
    } catch (const std::exception &error) {
        failed = true;
        failureLog = errorText(error);
        notice = userFriendlyError(error, answerFallback());
    } catch (...) {
        failed = true;
        failureLog = unknownError();
        notice = answerFallback();
    }
    if (!self || !self->stillShown())
        co_return;
    if (failed) {
        debugLog(requestFailedLog(), failureLog);
        self->m_messages.append(AiChatMessage{false, notice, true});
    }
    self->m_sending = false;
    self->rebuildChat();
    self->scrollAiToBottom();
    QPointer<AiQuestionField> field = self->m_field;
    QTimer::singleShot(0, field, [field] {
        if (field)
            field->setFocus();
    });
}

QCoro::Task<void> AssistantSection::loadAiChatHistory()
{
    QPointer<AssistantSection> self(this);
    AssistantStore &assistant = context().store().assistant();
    QJsonArray rows;
    bool failed = false;
    QString failureLog;
    try {
        rows = co_await assistant.loadAiChatHistory();
    } catch (const std::exception &error) {
        failed = true;
        failureLog = errorText(error);
    } catch (...) {
        failed = true;
        failureLog = unknownError();
    }
    if (failed) {
        debugLog(historyLoadFailedLog(), failureLog);
        if (self && self->stillShown()) {
            self->m_loadingHistory = false;
            self->rebuildChat();
        }
        co_return;
    }
    if (!self || !self->stillShown())
        co_return;
    self->replaceMessages(aiChatFromStoredRows(rows));
    self->m_loadingHistory = false;
    self->rebuildChat();
    self->scrollAiToBottom();
}

void AssistantSection::clearAiChatHistory()
{
    if (m_sending || m_clearing)
        return;
    QPointer<AssistantSection> self(this);
    const bool clear = ConfirmDialog::ask(
        context().page(), QStringLiteral("Clear AI chat?"),
        QStringLiteral("This will permanently clear your AI Assistant conversation for this business."),
        QStringLiteral("Cancel"), QStringLiteral("Clear"));
    // The dashboard may have gone while the question was open (the idle lock), or a question
    // started meanwhile.
    if (!clear || !self || !stillShown() || m_sending || m_clearing)
        return;
    clearConfirmed(); // runs on by itself; it checks the section after its wait
}

QCoro::Task<void> AssistantSection::clearConfirmed()
{
    QPointer<AssistantSection> self(this);
    AssistantStore &assistant = context().store().assistant();
    m_clearing = true;
    rebuildChat();
    bool failed = false;
    QString message;
    try {
        co_await assistant.clearAiChatHistory();
    } catch (const std::exception &error) {
        failed = true;
        message = userFriendlyError(error, clearFallback());
    } catch (...) {
        failed = true;
        message = clearFallback();
    }
    if (!self)
        co_return;
    self->m_clearing = false;
    if (!self->stillShown())
        co_return;
    if (failed)
        self->context().showMessage(message);
    else
        self->replaceMessages({aiGreeting()});
    self->rebuildChat();
}

namespace {

SectionEntry describeAssistantSection()
{
    return {DashboardSections::aiAssistant,
            QStringLiteral("auto_awesome"),
            QString(),
            120,
            {UserRole::owner, UserRole::manager, UserRole::cashier, UserRole::stockManager, UserRole::accountant},
            [](DashboardContext &context) -> DashboardSection * { return new AssistantSection(context); }};
}

[[maybe_unused]] const bool registered = SectionRegistry::add(&describeAssistantSection);

} // namespace

} // namespace ledgora
