#pragma once

#include "AppExport.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLineEdit;
class QToolButton;

namespace ledgora {

class IconLabel;

// The look every field of the application shares: filled with surface, an outline of
// corner radius 16 (1.0 hairline, 1.3 gold while focused), inner spacing 18 across and 17
// down, and a muted label that sits inside the field while it is empty and unfocused and
// floats into a gap of the top border otherwise. An optional icon leads; an optional button
// (such as the password eye) trails. Subclasses put the editor in it.
class LEDGORA_APP_EXPORT FieldFrame : public QWidget
{
    Q_OBJECT
public:
    QString label() const { return m_label; }
    void setLabel(const QString &label);
    void setLeadingIcon(const QString &iconName);

    // A button at the end of the field; the action runs when it is pressed.
    QToolButton *setTrailingButton(const QString &iconName,
                                   const QString &toolTip,
                                   std::function<void()> action);
    QToolButton *trailingButton() const { return m_trailing; }
    void setTrailingIcon(const QString &iconName);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    FieldFrame(const QString &label, const QString &iconName, QWidget *parent);

    // The subclass's editor; it fills the space between icon and button.
    void setEditor(QWidget *editor);
    QWidget *editor() const { return m_editor; }
    virtual bool hasContent() const = 0;
    virtual void floatingChanged(bool floating) { Q_UNUSED(floating); }
    void refreshState();

    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

    bool isFloating() const { return m_floating; }
    bool isEditorFocused() const;

private:
    void layoutChildren();
    QRect editorRect() const;

    QString m_label;
    QWidget *m_editor = nullptr;
    IconLabel *m_leading = nullptr;
    QToolButton *m_trailing = nullptr;
    std::function<void()> m_trailingAction;
    QString m_trailingIconName;
    bool m_floating = false;
};

// A single-line text field with that look. Reach the QLineEdit with lineEdit() for signals
// (returnPressed, textEdited) and object names.
class LEDGORA_APP_EXPORT TextField : public FieldFrame
{
    Q_OBJECT
public:
    explicit TextField(const QString &label,
                       const QString &iconName = QString(),
                       QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    // Shown while the field is empty and its label floats.
    void setHint(const QString &hint);
    QString hint() const { return m_hint; }
    // Shows a bullet for each character while hidden.
    void setPasswordHidden(bool hidden);
    bool isPasswordHidden() const;

protected:
    bool hasContent() const override;
    void floatingChanged(bool floating) override;

private:
    QLineEdit *m_edit;
    QString m_hint;
};

// A drop-down with the field look; its label always floats because it always shows a value.
class LEDGORA_APP_EXPORT DropdownField : public FieldFrame
{
    Q_OBJECT
public:
    explicit DropdownField(const QString &label,
                           const QString &iconName = QString(),
                           QWidget *parent = nullptr);

    QComboBox *comboBox() const { return m_combo; }

protected:
    bool hasContent() const override { return true; }

private:
    QComboBox *m_combo;
};

} // namespace ledgora
