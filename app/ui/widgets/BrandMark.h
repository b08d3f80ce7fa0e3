#pragma once

#include "AppExport.h"

#include <QWidget>

class QLabel;

namespace ledgora {

// The logo: a gold square with a black briefcase, optionally followed by the words
// "LEDGORA" and "BUSINESS". The row takes only the width it needs.
class LEDGORA_APP_EXPORT BrandMark : public QWidget
{
    Q_OBJECT
public:
    explicit BrandMark(qreal size, bool showWords, QWidget *parent = nullptr);

    qreal markSize() const { return m_size; }
    bool showsWords() const { return m_words != nullptr; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    qreal m_size;
    QWidget *m_square = nullptr;
    QWidget *m_words = nullptr;
};

} // namespace ledgora
