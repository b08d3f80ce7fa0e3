#include "ui/widgets/MessageBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace ledgora {

namespace {
constexpr int barMinHeight = 48;
}

MessageBar::MessageBar(QWidget *window)
    : QFrame(window)
    , m_label(new QLabel(this))
    , m_action(new QPushButton(this))
{
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#messageBar { background: #F8F3EA; border: none; }"
        "#messageBar QLabel { color: #000000; font-size: 14px; background: transparent; }"
        "#messageBar QPushButton { color: #7A5A12; font-size: 14px; font-weight: 700; background: transparent;"
        " border: 1px solid #7A5A12; border-radius: 6px; padding: 4px 12px; }"));
    m_label->setObjectName(QStringLiteral("messageBarLabel"));
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 14, 24, 14);
    layout->addWidget(m_label, 1);
    m_action->setObjectName(QStringLiteral("messageBarAction"));
    m_action->setCursor(Qt::PointingHandCursor);
    m_action->hide();
    connect(m_action, &QPushButton::clicked, this, [this] {
        const std::function<void()> action = std::move(m_currentAction);
        m_currentAction = nullptr;
        m_timer.stop();
        showNext();
        if (action)
            action();
    });
    layout->addWidget(m_action);

    m_timer.setSingleShot(true);
    m_timer.setInterval(displayMs);
    connect(&m_timer, &QTimer::timeout, this, &MessageBar::showNext);

    window->installEventFilter(this);
    hide();
}

MessageBar *MessageBar::of(QWidget *anyWidget)
{
    QWidget *window = anyWidget->window();
    if (auto *bar = window->findChild<MessageBar *>(QStringLiteral("messageBar"),
                                                    Qt::FindDirectChildrenOnly))
        return bar;
    return new MessageBar(window);
}

void MessageBar::showMessage(QWidget *anyWidget, const QString &text)
{
    of(anyWidget)->post(text);
}

void MessageBar::post(const QString &text)
{
    post(text, QString(), nullptr);
}

void MessageBar::post(const QString &text, const QString &actionText, std::function<void()> action)
{
    m_queue.enqueue({text, actionText, std::move(action)});
    if (!m_timer.isActive())
        showNext();
}

QStringList MessageBar::waiting() const
{
    QStringList texts;
    for (const Message &message : m_queue)
        texts.append(message.text);
    return texts;
}

QString MessageBar::currentText() const
{
    return isHidden() ? QString() : m_label->text();
}

void MessageBar::showNext()
{
    if (m_queue.isEmpty()) {
        m_label->clear();
        m_action->hide();
        m_currentAction = nullptr;
        QFrame::hide();
        return;
    }
    Message message = m_queue.dequeue();
    m_label->setText(message.text);
    const bool withAction = message.action && !message.actionText.isEmpty();
    m_currentAction = withAction ? std::move(message.action) : nullptr;
    m_action->setText(message.actionText);
    m_action->setAccessibleName(message.actionText);
    m_action->setVisible(withAction);
    place();
    QFrame::show();
    raise();
    m_timer.start(withAction ? actionDisplayMs : displayMs);
}

void MessageBar::place()
{
    QWidget *window = parentWidget();
    const int width = window->width();
    const int height = std::max(barMinHeight, heightForWidth(width) > 0 ? heightForWidth(width)
                                                                        : sizeHint().height());
    setGeometry(0, window->height() - height, width, height);
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize && !isHidden())
            place();
        else if (event->type() == QEvent::ChildAdded && !isHidden())
            raise(); // a screen added later must not cover the message
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace ledgora
