#pragma once

#include "AppExport.h"

#include <QWidget>

class QLabel;

namespace ledgora {

class IconLabel;

// The placeholder of an empty list: a muted icon over a centred muted text, 30 of spacing
// on every side, as tall as its content.
class LEDGORA_APP_EXPORT EmptyMessage : public QWidget
{
    Q_OBJECT
public:
    EmptyMessage(const QString &iconName, const QString &text, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLabel *textLabel() const { return m_text; }
    IconLabel *icon() const { return m_icon; }

private:
    IconLabel *m_icon;
    QLabel *m_text;
};

} // namespace ledgora
