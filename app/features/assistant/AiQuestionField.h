#pragma once

#include "AppExport.h"

#include <QFrame>

class QTextEdit;

namespace ledgora {

// The question field of the assistant: the text-field look with a speech-bubble icon in front
// and a hint while empty. It grows from one to four lines as the question wraps, then scrolls.
// Enter (or the keypad's) submits; Shift+Enter starts a new line. Read-only, it still takes the
// focus but ignores typing and submitting.
class LEDGORA_APP_EXPORT AiQuestionField : public QFrame
{
    Q_OBJECT
public:
    static constexpr int maxLines = 4;

    explicit AiQuestionField(const QString &hint, QWidget *parent = nullptr);

    QTextEdit *editor() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    void clear();
    void setReadOnly(bool readOnly);
    bool isReadOnly() const;
    // The number of lines the field is tall now (1 to maxLines).
    int shownLines() const { return m_lines; }

Q_SIGNALS:
    void submitted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitHeight();

    QTextEdit *m_edit;
    int m_lines = 1;
};

} // namespace ledgora
