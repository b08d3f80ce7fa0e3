#pragma once

// The one visual theme of the application: a near-black page with warm gold accents.
// Every screen draws its colours from the palette below; nothing else defines a colour.

#include "AppExport.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPalette>
#include <QRadialGradient>
#include <QString>

class QApplication;
class QLabel;
class QWidget;

namespace ledgora {

// A theme as a value: what the application root installs.
struct ThemeData
{
    QPalette palette;
    QString styleSheet;
    QFont font;
};

class LEDGORA_APP_EXPORT AppTheme
{
public:
    // Palette, by role. All colours are opaque; use color() for a translucent variant.
    static constexpr QRgb pageBackground = 0xFF070707; // every page; last stop of page gradients
    static constexpr QRgb surface = 0xFF12110F;        // text fields, picker fields, form card
    static constexpr QRgb raisedTile = 0xFF191611;     // tiles, metric cards, chat bubbles
    static constexpr QRgb hairline = 0xFF2A251F;       // 1-pixel borders
    static constexpr QRgb gold = 0xFFD38F32;           // primary; focused border
    static constexpr QRgb lightGold = 0xFFF0C16D;      // secondary; accent icons and texts
    static constexpr QRgb mutedText = 0xFFA8A096;      // labels, captions, secondary lines
    static constexpr QRgb hintText = 0xFF716A61;       // hints; a picker's empty value
    static constexpr QRgb brightText = 0xFFF8F3EA;     // picker values, outlined buttons, chat
    static constexpr QRgb error = 0xFFE56969;          // inline errors, amounts owed
    static constexpr QRgb glowBrown = 0xFF38220F;      // account pages' glow, first stop
    static constexpr QRgb glowDark = 0xFF171008;       // account pages' glow, middle stop
    static constexpr QRgb background = 0xFF121212;     // theme background colour
    static constexpr QRgb sidebar = 0xFF0C0B09;        // the dashboard's sidebar
    static constexpr QRgb sectionGlow = 0xFF2C1A0C;    // the dashboard section area's glow
    static constexpr QRgb onAccent = 0xFF000000;       // text and icons on gold, light gold, error
    static constexpr QRgb onSurface = 0xFFFFFFFF;      // text on surface and background

    // Text-field look, shared by plain line edits and TextField.
    static constexpr int fieldRadius = 16;
    static constexpr int fieldPaddingH = 18;
    static constexpr int fieldPaddingV = 17;
    static constexpr qreal fieldBorderWidth = 1.0;
    static constexpr qreal fieldFocusedBorderWidth = 1.3;

    // The size icons take when a screen does not give one.
    static constexpr int defaultIconSize = 24;

    // A palette colour at the given opacity (0..1).
    static QColor color(QRgb argb, qreal opacity = 1.0);

    // The dark theme, computed on request.
    static ThemeData dark();
    // Installs dark() on the application: style, palette, style sheet and font, and loads
    // the icon font. Safe to call more than once.
    static void applyDark(QApplication *app);

    // The application font at a size in logical pixels, a weight (100..900, 400 normal) and
    // an absolute letter spacing in logical pixels. Its family list falls back to fonts that
    // hold every currency symbol the business options offer.
    static QFont font(qreal pixelSize = 14, int weight = 400, qreal letterSpacing = 0);
    static QStringList fontFamilies();

    // Light gold on the left to gold on the right, across the given horizontal span.
    static QLinearGradient goldGradient(qreal left, qreal right);

    // Text colour of a label or other plain widget, through its palette (the style sheet
    // sets no text colour for plain widgets, so the palette decides).
    static void setTextColor(QWidget *widget, const QColor &color);
    // A label in the application font at a size in logical pixels, a weight and a colour.
    static QLabel *label(const QString &text,
                         qreal pixelSize = 14,
                         int weight = 400,
                         QRgb color = onSurface,
                         QWidget *parent = nullptr);

    // Sets a label's line height as a multiple of its font's pixel size (1.08 makes 46-pixel
    // lines 49.7 apart). Call it after the label's text and font are set; the text is taken
    // as plain text with "\n" line breaks.
    static void setLineHeight(QLabel *label, qreal factor);

    // Gives a button or label one of the looks the style sheet defines:
    // "filled", "outlined", "text", "chip", "danger". Re-polishes the widget.
    static void setVariant(QWidget *widget, const QString &variant);
};

} // namespace ledgora
