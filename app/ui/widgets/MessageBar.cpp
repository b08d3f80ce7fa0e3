#include "ui/widgets/MessageBar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace ledgora {

namespace {
constexpr int barMinHeight = 48;
}

MessageBar::MessageBar(QWidget *window)
    : QFrame(window)
    , m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("messageBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "#messageBar { background: #F8F3EA; border: none; }"
        "#messageBar QLabel { color: #000000; font-size: 14px; background: transparent; }"));
    m_label->setObjectName(QStringLiteral("messageBarLabel"));
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::NoTextInteraction);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(24, 14, 24, 14);
    layout->addWidget(m_label);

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
    m_queue.enqueue(text);
    if (!m_timer.isActive())
        showNext();
}

QString MessageBar::currentText() const
{
    return isHidden() ? QString() : m_label->text();
}

void MessageBar::showNext()
{
    if (m_queue.isEmpty()) {
        m_label->clear();
        QFrame::hide();
        return;
    }
    m_label->setText(m_queue.dequeue());
    place();
    QFrame::show();
    raise();
    m_timer.start();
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
