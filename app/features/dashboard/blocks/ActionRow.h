#pragma once

#include "AppExport.h"

#include <QAbstractButton>
#include <QColor>

namespace ledgora {

// A tappable row of a short list: a leading icon, a title, an optional subtitle under it and an
// optional trailing icon. The settings list uses the roomy form; the overview's quick actions the
// compact one, without inner spacing.
class LEDGORA_APP_EXPORT ActionRow : public QAbstractButton
{
    Q_OBJECT
public:
    struct Look
    {
        QColor iconColor;
        QColor titleColor;
        int titleSize = 16;
        int titleWeight = 500;
        bool compact = false;
        QString trailingIcon; // empty: none
    };

    ActionRow(const QString &icon,
              const QString &title,
              const QString &subtitle,
              const Look &look,
              QWidget *parent = nullptr);

    QString title() const { return text(); }
    QString subtitle() const { return m_subtitle; }
    void setSubtitle(const QString &subtitle);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont titleFont() const;
    QFont subtitleFont() const;
    int padH() const { return m_look.compact ? 0 : 16; }

    QString m_icon;
    QString m_subtitle;
    Look m_look;
};

} // namespace ledgora
