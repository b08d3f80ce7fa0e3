#pragma once

#include "AppExport.h"

#include <QAbstractButton>

#include <functional>

class QTimer;

namespace ledgora {

// The main call-to-action button: full width, 56 high, corner radius 16, filled with the
// gold gradient, an optional black icon followed by the label in black.
//
// The button runs its action on a press (and emits clicked()). Without an action it is
// drawn disabled and ignores presses. While busy it shows a small spinner and, when given,
// the busy label ("Signing in..."), keeps its gold look and ignores presses; the screen
// still keeps its own busy flag, so a second start is refused there as well.
class LEDGORA_APP_EXPORT GoldButton : public QAbstractButton
{
    Q_OBJECT
public:
    using Action = std::function<void()>;

    GoldButton(const QString &text,
               Action action,
               const QString &iconName = QString(),
               QWidget *parent = nullptr);

    void setAction(Action action);
    bool hasAction() const { return bool(m_action); }

    QString iconName() const { return m_iconName; }
    void setIconName(const QString &name);

    // Busy: the label becomes busyText (when not empty) until setBusy(false) restores it.
    void setBusy(bool busy, const QString &busyText = QString());
    bool isBusy() const { return m_busy; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void runAction();

    Action m_action;
    QString m_iconName;
    QString m_idleText;
    bool m_busy = false;
    bool m_hovered = false;
    int m_spinnerAngle = 0;
    QTimer *m_spinnerTimer = nullptr;
};

} // namespace ledgora
