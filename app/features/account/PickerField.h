#pragma once

#include "AppExport.h"

#include <QAbstractButton>

namespace ledgora {

// A tappable field styled like a text field that opens a chooser (business type, currency): the
// icon, the label over the value (in hint colour while it is a placeholder) and a downward chevron.
// Named for assistive technology by its label, described by its value.
class LEDGORA_APP_EXPORT PickerField : public QAbstractButton
{
    Q_OBJECT
public:
    PickerField(const QString &label, const QString &iconName, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    bool isPlaceholder() const { return m_placeholder; }
    void setValue(const QString &value, bool placeholder);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    QString m_iconName;
    QString m_value;
    bool m_placeholder = true;
};

} // namespace ledgora
