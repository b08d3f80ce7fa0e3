#pragma once

// Icons come from the Material Design icon font. A glyph is named by its ligature name
// ("visibility", "shopping_cart", "inventory_2", ...); the font turns the name into one glyph.

#include "AppExport.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>
#include <QWidget>

namespace ledgora {

class LEDGORA_APP_EXPORT MaterialIcons
{
public:
    // Registers the bundled icon font once; gives false when it could not be loaded.
    static bool ensureLoaded();
    static QString family();
    // The icon font at a size in logical pixels (one em is one icon).
    static QFont font(int pixelSize);
    // Whether the font has a glyph for the ligature name.
    static bool has(const QString &name);
    // A pixmap of the glyph, size x size logical pixels, for the given device pixel ratio.
    static QPixmap pixmap(const QString &name, const QColor &color, int size, qreal dpr = 1.0);
};

// An icon that draws the named glyph in one colour at any size; `size` is the size it
// reports as its natural one. Disabled mode draws it at reduced opacity.
LEDGORA_APP_EXPORT QIcon materialIcon(const QString &name, const QColor &color, int size = 24);

// A small widget that shows one glyph, size x size, for rows and labels.
class LEDGORA_APP_EXPORT IconLabel : public QWidget
{
    Q_OBJECT
public:
    explicit IconLabel(const QString &name,
                       const QColor &color,
                       int size = 24,
                       QWidget *parent = nullptr);

    QString name() const { return m_name; }
    QColor color() const { return m_color; }
    int iconSize() const { return m_size; }
    void setName(const QString &name);
    void setColor(const QColor &color);
    void setIconSize(int size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    QColor m_color;
    int m_size;
};

// Shorthand for screens: `layout->addWidget(iconLabel("mail", mutedColor, 20));`
LEDGORA_APP_EXPORT IconLabel *iconLabel(const QString &name,
                                        const QColor &color,
                                        int size = 24,
                                        QWidget *parent = nullptr);

} // namespace ledgora
