#include "features/assistant/AiQuestionField.h"

#include "ui/theme/AppTheme.h"
#include "ui/theme/MaterialIcons.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QtMath>

namespace ledgora {

namespace {
constexpr int kTextSize = 16;
constexpr int kPaddingV = 12; // one line of 24 makes the field as tall as the Ask button
}

AiQuestionField::AiQuestionField(const QString &hint, QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("aiQuestionField"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);

    m_edit = new QTextEdit(this);
    m_edit->setObjectName(QStringLiteral("aiQuestionEdit"));
    m_edit->setAcceptRichText(false);
    m_edit->setPlaceholderText(hint);
    m_edit->setAccessibleName(hint);
    m_edit->setFont(AppTheme::font(kTextSize));
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setTabChangesFocus(true);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_edit->document()->setDocumentMargin(0);
    m_edit->viewport()->setAutoFillBackground(false);
    m_edit->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; border: none; padding: 0; }"));
    m_edit->installEventFilter(this);
    setFocusProxy(m_edit);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, kPaddingV, 14, kPaddingV);
    row->setSpacing(10);
    row->addWidget(iconLabel(QStringLiteral("chat_bubble_outline"), QColor(AppTheme::mutedText), 22, this), 0,
                   Qt::AlignTop);
    row->addWidget(m_edit, 1);

    connect(m_edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &AiQuestionField::fitHeight);
    fitHeight();
}

QString AiQuestionField::text() const
{
    return m_edit->toPlainText();
}

void AiQuestionField::setText(const QString &text)
{
    m_edit->setPlainText(text);
    m_edit->moveCursor(QTextCursor::End);
}

void AiQuestionField::clear()
{
    m_edit->clear();
}

void AiQuestionField::setReadOnly(bool readOnly)
{
    m_edit->setReadOnly(readOnly);
    // A read-only text edit would drop its caret and keyboard focus policy; the field keeps both.
    m_edit->setTextInteractionFlags(readOnly ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                             : Qt::TextEditorInteraction);
    m_edit->setFocusPolicy(Qt::StrongFocus);
    update();
}

bool AiQuestionField::isReadOnly() const
{
    return m_edit->isReadOnly();
}

void AiQuestionField::fitHeight()
{
    const int line = QFontMetrics(m_edit->font()).lineSpacing();
    const qreal content = m_edit->document()->size().height();
    const int lines = std::clamp(qCeil(content / std::max(line, 1) - 0.01), 1, maxLines);
    m_lines = lines;
    const int editHeight = lines * line;
    if (m_edit->height() != editHeight || m_edit->minimumHeight() != editHeight)
        m_edit->setFixedHeight(editHeight);
    setFixedHeight(std::max(editHeight + 2 * kPaddingV, 48));
}

bool AiQuestionField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
                if (!m_edit->isReadOnly())
                    emit submitted();
                return true;
            }
        } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            update();
        }
    }
    return QFrame::eventFilter(watched, event);
}

void AiQuestionField::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    fitHeight();
}

void AiQuestionField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = m_edit->hasFocus();
    const qreal border = focused ? AppTheme::fieldFocusedBorderWidth : AppTheme::fieldBorderWidth;
    painter.setPen(QPen(QColor(focused ? AppTheme::gold : AppTheme::hairline), border));
    painter.setBrush(QColor(AppTheme::surface));
    const qreal half = border / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), AppTheme::fieldRadius,
                            AppTheme::fieldRadius);
}

} // namespace ledgora
