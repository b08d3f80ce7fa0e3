#include "features/till/TillKeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>

namespace ledgora {

const QString TillKeys::hint = QStringLiteral(
    "F12  sell    +  −  last line's quantity    Del  remove last line    3*  before a scan sells three    "
    "F9  recent sales");

TillKeys *TillKeys::attach(QLineEdit *field, Actions actions)
{
    return new TillKeys(field, std::move(actions));
}

TillKeys::TillKeys(QLineEdit *field, Actions actions)
    : QObject(field)
    , m_field(field)
    , m_actions(std::move(actions))
{
    field->installEventFilter(this);
}

std::optional<TillKeys::Counted> TillKeys::countedCode(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]{1,3})\\s*\\*\\s*(\\S(?:.*\\S)?)\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const int count = match.captured(1).toInt();
    if (count < 1)
        return std::nullopt;
    return Counted{count, match.captured(2)};
}

bool TillKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (modifiers != Qt::NoModifier)
        return false;
    auto run = [](const std::function<void()> &action) {
        if (action)
            action();
        return true;
    };
    switch (key->key()) {
    case Qt::Key_F12:
        return run(m_actions.sell);
    case Qt::Key_F9:
        return run(m_actions.recentSales);
    default:
        break;
    }
    // The rest act only on an empty field, where the field itself would do nothing with them (a
    // sign or a Delete at the start of nothing); anywhere else they are typing.
    if (!m_field->text().isEmpty())
        return false;
    switch (key->key()) {
    case Qt::Key_Plus:
        return run(m_actions.oneMore);
    case Qt::Key_Minus:
        return run(m_actions.oneLess);
    case Qt::Key_Delete:
        return run(m_actions.removeLine);
    default:
        return false;
    }
}

} // namespace ledgora
