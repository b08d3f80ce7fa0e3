#include "features/assistant/AiMessageBubble.h"

#include "features/assistant/ProgressSpinner.h"
#include "ui/theme/AppTheme.h"

#include <QHBoxLayout>
#include <QtMath>
#include <QLabel>
#include <QPainter>
#include <QStringList>
#include <QTextDocument>

namespace ledgora {

namespace {

constexpr qreal kRadius = 16;
constexpr qreal kLineHeight = 1.35;
constexpr int kTextSize = 15;
constexpr int kPaddingH = 16;
constexpr int kPaddingV = 12;

enum class Look { Question, Answer, Notice };

struct Colours
{
    QColor fill;
    QColor border;
    QRgb text;
};

Colours coloursOf(Look look)
{
    switch (look) {
    case Look::Question:
        return {AppTheme::color(AppTheme::gold, 0.16), AppTheme::color(AppTheme::gold, 0.38),
                AppTheme::brightText};
    case Look::Notice:
        return {AppTheme::color(AppTheme::error, 0.12), AppTheme::color(AppTheme::error, 0.75),
                AppTheme::error};
    case Look::Answer:
        break;
    }
    return {AppTheme::color(AppTheme::raisedTile), AppTheme::color(AppTheme::hairline), AppTheme::brightText};
}

// The rounded box a chat entry sits in. It asks for the width its text needs without wrapping,
// at most maxBubbleWidth, and its row gives it that or the row's width when that is less (a
// stretch takes the rest); the text then wraps inside.
class BubbleBox : public QWidget
{
public:
    BubbleBox(Look look, QWidget *parent)
        : QWidget(parent)
        , m_colours(coloursOf(look))
    {
        setMaximumWidth(AiMessageBubble::maxBubbleWidth);
    }

    void setNaturalWidth(int width)
    {
        m_naturalWidth = width;
        updateGeometry();
    }

    QSize sizeHint() const override
    {
        QSize hint = QWidget::sizeHint();
        if (m_naturalWidth > 0) {
            hint.setWidth(std::min(m_naturalWidth, AiMessageBubble::maxBubbleWidth));
            if (hasHeightForWidth())
                hint.setHeight(heightForWidth(hint.width()));
        }
        return hint;
    }
    QSize minimumSizeHint() const override
    {
        QSize hint = QWidget::minimumSizeHint();
        if (m_naturalWidth > 0)
            hint.setWidth(std::min(hint.width(), 2 * kPaddingH + 40));
        return hint;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_colours.border, 1));
        painter.setBrush(m_colours.fill);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }

private:
    Colours m_colours;
    int m_naturalWidth = 0;
};

// Plain text as rich text with the chat's line height; lines keep their leading spaces. Rich text
// scales the font's own line spacing, so the wanted height (in logical pixels: the theme's fonts
// are sized in points) becomes a percentage of it.
QString chatHtml(const QString &text, const QFont &font)
{
    const qreal percent = 100.0 * kLineHeight * kTextSize / QFontMetricsF(font).lineSpacing();
    QString html;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        html += QStringLiteral("<p style=\"margin:0; line-height:%1%; white-space:pre-wrap;\">%2</p>")
                    .arg(qRound(percent))
                    .arg(line.isEmpty() ? QStringLiteral("&nbsp;") : line.toHtmlEscaped());
    }
    return html;
}

QHBoxLayout *rowLayout(QWidget *row)
{
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

} // namespace

AiMessageBubble::AiMessageBubble(const AiChatMessage &message, QWidget *parent)
    : QWidget(parent)
    , m_message(message)
{
    setObjectName(message.is_user ? QStringLiteral("aiQuestionBubble")
                  : message.is_error ? QStringLiteral("aiNoticeBubble")
                                     : QStringLiteral("aiAnswerBubble"));
    const Look look = message.is_user ? Look::Question : message.is_error ? Look::Notice : Look::Answer;
    auto *box = new BubbleBox(look, this);
    m_box = box;
    m_box->setObjectName(QStringLiteral("aiBubbleBox"));
    auto *inner = new QVBoxLayout(m_box);
    inner->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);

    m_text = new QLabel(m_box);
    m_text->setObjectName(QStringLiteral("aiMessageText"));
    m_text->setFont(AppTheme::font(kTextSize));
    AppTheme::setTextColor(m_text, QColor(coloursOf(look).text));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::RichText);
    m_text->setText(chatHtml(shownText(), m_text->font()));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setCursor(Qt::IBeamCursor);
    m_text->setAccessibleName(shownText());
    inner->addWidget(m_text);

    QTextDocument document;
    document.setDefaultFont(m_text->font());
    document.setDocumentMargin(0);
    document.setHtml(m_text->text());
    // A few pixels over the ideal width, so that rounding never wraps the last word.
    box->setNaturalWidth(qCeil(document.idealWidth()) + 2 * kPaddingH + 4);

    // A stretch beside the box rather than an alignment: an aligned item may take any width when
    // the row works out its height, so the text's height would be that of a row-wide line.
    QHBoxLayout *row = rowLayout(this);
    if (message.is_user)
        row->addStretch(1);
    row->addWidget(m_box);
    if (!message.is_user)
        row->addStretch(1);
}

QString AiMessageBubble::shownText() const
{
    return cleanAiReplyText(m_message.content);
}

AiThinkingBubble::AiThinkingBubble(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("aiThinkingBubble"));
    auto *box = new BubbleBox(Look::Answer, this);
    auto *inner = new QHBoxLayout(box);
    inner->setContentsMargins(kPaddingH, kPaddingV, kPaddingH, kPaddingV);
    inner->setSpacing(10);
    inner->addWidget(new ProgressSpinner(16, QColor(AppTheme::lightGold), 2.0, box));
    inner->addWidget(AppTheme::label(QStringLiteral("Checking your business records..."), kTextSize, 400,
                                     AppTheme::mutedText, box));

    QHBoxLayout *row = rowLayout(this);
    row->addWidget(box);
    row->addStretch(1);
}

} // namespace ledgora
