#include "ui/theme/AppTheme.h"

#include "ui/theme/MaterialIcons.h"

#include <QApplication>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace ledgora {

namespace {

QString css(QRgb argb, qreal opacity = 1.0)
{
    const QColor c = AppTheme::color(argb, opacity);
    if (c.alpha() == 255)
        return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

QString buildStyleSheet()
{
    // Placeholders keep the rules readable; they are filled in below.
    QString s = QStringLiteral(R"css(
QToolTip { color: @bright; background: @tile; border: 1px solid @hairline; padding: 6px 8px; }

QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QDoubleSpinBox, QDateEdit {
    background: @surface; border: 1px solid @hairline; border-radius: 16px;
    padding: 17px 18px; selection-background-color: @goldSel; selection-color: @white;
    lineedit-password-character: 8226;
}
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QSpinBox:focus, QDoubleSpinBox:focus,
QDateEdit:focus { border: 1px solid @gold; }
QLineEdit:disabled { color: @disabled; }
QLineEdit[bare="true"] { background: transparent; border: none; border-radius: 0; padding: 0 2px; }
QComboBox[bare="true"] { background: transparent; color: @white; border: none; border-radius: 0;
    padding: 0 2px; min-height: 0; }
QComboBox[bare="true"]:focus, QComboBox[bare="true"]:on { border: none; }

QComboBox {
    background: @surface; color: @bright; border: 1px solid @hairline; border-radius: 16px;
    padding: 14px 18px; min-height: 22px;
    combobox-popup: 0; /* a list below the field, up to ten rows, not a menu over it */
}
QComboBox:focus, QComboBox:on { border: 1px solid @gold; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;
    border: none; width: 28px; }
QComboBox::down-arrow { image: url(:/ledgora/theme/expand_more.png); width: 20px; height: 20px; }
QComboBox QAbstractItemView {
    background: @surface; color: @bright; border: 1px solid @hairline; outline: none;
    selection-background-color: @goldTint; selection-color: @bright; padding: 4px;
}

QPushButton, QToolButton { color: @gold; background: transparent; border: none;
    border-radius: 12px; padding: 8px 14px; font-weight: 600; }
QPushButton:hover, QToolButton:hover { background: @goldHover; }
QPushButton:pressed, QToolButton:pressed { background: @goldTint; }
QPushButton:disabled, QToolButton:disabled { color: @disabled; }
QPushButton:focus { background: @goldHover; }

QPushButton[variant="filled"] { background: @gold; color: @black; font-weight: 700; }
QPushButton[variant="filled"]:hover { background: @goldLightened; }
QPushButton[variant="filled"]:pressed { background: @goldDarkened; }
QPushButton[variant="filled"]:disabled { background: @disabledFill; color: @disabled; }

QPushButton[variant="outlined"] { background: transparent; color: @bright;
    border: 1px solid @hairline; border-radius: 16px; padding: 10px 16px; }
QPushButton[variant="outlined"]:hover { background: @whiteHover; }
QPushButton[variant="outlined"]:pressed { background: @whitePressed; }
QPushButton[variant="outlined"]:focus { border: 1px solid @gold; }

QPushButton[variant="text"] { color: @lightGold; padding: 6px 8px; }

QPushButton[variant="danger"] { background: @error; color: @black; font-weight: 700; }
QPushButton[variant="danger"]:hover { background: @errorLightened; }

QPushButton[variant="chip"] { color: @bright; background: transparent;
    border: 1px solid @hairline; border-radius: 8px; padding: 6px 12px; font-weight: 600; }
QPushButton[variant="chip"]:hover { background: @whiteHover; }
QPushButton[variant="chip"]:checked { background: @goldTint; color: @lightGold;
    border: 1px solid @goldBorder; }

QCheckBox, QRadioButton { spacing: 8px; }

QAbstractItemView { background: transparent; color: @white; border: none; outline: none;
    selection-background-color: @goldTint; selection-color: @bright; }
QAbstractItemView::item { padding: 4px; }
QHeaderView::section { background: @surface; color: @muted; border: none;
    border-bottom: 1px solid @hairline; padding: 8px; font-weight: 700; }
QTableView { gridline-color: @hairline; }

QScrollArea { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
QScrollBar::handle:vertical { background: @scroll; border-radius: 3px; min-height: 32px; }
QScrollBar::handle:horizontal { background: @scroll; border-radius: 3px; min-width: 32px; }
QScrollBar::handle:hover { background: @scrollHover; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QDialog, QMessageBox, QInputDialog { background: @surface; }
QMenu { background: @surface; color: @bright; border: 1px solid @hairline; padding: 4px; }
QMenu::item { padding: 8px 18px; border-radius: 8px; }
QMenu::item:selected { background: @goldTint; }
QCalendarWidget QWidget { alternate-background-color: @tile; }
)css");

    const std::pair<const char *, QString> values[] = {
        {"@goldSel", css(AppTheme::gold, 0.45)},
        {"@goldTint", css(AppTheme::gold, 0.16)},
        {"@goldHover", css(AppTheme::gold, 0.08)},
        {"@goldBorder", css(AppTheme::gold, 0.55)},
        {"@goldLightened", QColor(AppTheme::gold).lighter(112).name()},
        {"@goldDarkened", QColor(AppTheme::gold).darker(112).name()},
        {"@errorLightened", QColor(AppTheme::error).lighter(110).name()},
        {"@whiteHover", css(AppTheme::onSurface, 0.05)},
        {"@whitePressed", css(AppTheme::onSurface, 0.10)},
        {"@disabledFill", css(AppTheme::onSurface, 0.12)},
        {"@disabled", css(AppTheme::onSurface, 0.38)},
        {"@scrollHover", css(AppTheme::mutedText, 0.6)},
        {"@scroll", css(AppTheme::mutedText, 0.35)},
        {"@surface", css(AppTheme::surface)},
        {"@tile", css(AppTheme::raisedTile)},
        {"@hairline", css(AppTheme::hairline)},
        {"@lightGold", css(AppTheme::lightGold)},
        {"@gold", css(AppTheme::gold)},
        {"@muted", css(AppTheme::mutedText)},
        {"@bright", css(AppTheme::brightText)},
        {"@error", css(AppTheme::error)},
        {"@white", css(AppTheme::onSurface)},
        {"@black", css(AppTheme::onAccent)},
    };
    for (const auto &[key, value] : values)
        s.replace(QLatin1String(key), value);
    return s;
}

QPalette buildPalette()
{
    QPalette p;
    const QColor white(AppTheme::onSurface);
    const QColor disabledText = AppTheme::color(AppTheme::onSurface, 0.38);
    p.setColor(QPalette::Window, AppTheme::pageBackground);
    p.setColor(QPalette::WindowText, white);
    p.setColor(QPalette::Base, AppTheme::surface);
    p.setColor(QPalette::AlternateBase, AppTheme::raisedTile);
    p.setColor(QPalette::Text, white);
    p.setColor(QPalette::PlaceholderText, AppTheme::hintText);
    p.setColor(QPalette::Button, AppTheme::surface);
    p.setColor(QPalette::ButtonText, white);
    p.setColor(QPalette::BrightText, AppTheme::brightText);
    p.setColor(QPalette::Highlight, AppTheme::gold);
    p.setColor(QPalette::HighlightedText, AppTheme::onAccent);
    p.setColor(QPalette::ToolTipBase, AppTheme::raisedTile);
    p.setColor(QPalette::ToolTipText, AppTheme::brightText);
    p.setColor(QPalette::Link, AppTheme::lightGold);
    p.setColor(QPalette::LinkVisited, AppTheme::lightGold);
    // Fusion draws frames and bevels from these.
    p.setColor(QPalette::Light, AppTheme::raisedTile);
    p.setColor(QPalette::Midlight, AppTheme::raisedTile);
    p.setColor(QPalette::Mid, AppTheme::hairline);
    p.setColor(QPalette::Dark, AppTheme::pageBackground);
    p.setColor(QPalette::Shadow, AppTheme::onAccent);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, AppTheme::hairline);
    return p;
}

} // namespace

QColor AppTheme::color(QRgb argb, qreal opacity)
{
    QColor c = QColor::fromRgba(argb);
    c.setAlphaF(float(c.alphaF() * qBound(0.0, opacity, 1.0)));
    return c;
}

QStringList AppTheme::fontFamilies()
{
    // The first family present is used; the Noto families behind it are there so that
    // symbols such as the naira, cedi, lira, rupee, won and the Arabic dirham and riyal
    // signs render even when the main family lacks them.
    return {QStringLiteral("Segoe UI"),
            QStringLiteral("Noto Sans"),
            QStringLiteral("Noto Sans Arabic"),
            QStringLiteral("Noto Naskh Arabic"),
            QStringLiteral("Noto Sans Symbols"),
            QStringLiteral("DejaVu Sans")};
}

QFont AppTheme::font(qreal pixelSize, int weight, qreal letterSpacing)
{
    QFont f;
    f.setFamilies(fontFamilies());
    // Sizes are logical pixels; a point size derived from the screen's logical DPI keeps
    // fractional sizes (10.5, 9.5) that setPixelSize would round away.
    qreal dpi = 96.0;
    if (auto *screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    f.setPointSizeF(pixelSize * 72.0 / dpi);
    f.setWeight(QFont::Weight(qBound(1, weight, 1000)));
    if (letterSpacing != 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QLinearGradient AppTheme::goldGradient(qreal left, qreal right)
{
    QLinearGradient g(left, 0, right, 0);
    g.setColorAt(0.0, QColor(lightGold));
    g.setColorAt(1.0, QColor(gold));
    return g;
}

ThemeData AppTheme::dark()
{
    ThemeData t;
    t.palette = buildPalette();
    t.styleSheet = buildStyleSheet();
    t.font = font(14);
    return t;
}

void AppTheme::applyDark(QApplication *app)
{
    if (!app)
        return;
    MaterialIcons::ensureLoaded();
    const ThemeData theme = dark();
    if (auto *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(theme.palette);
    QApplication::setFont(theme.font);
    app->setStyleSheet(theme.styleSheet);
}

void AppTheme::setTextColor(QWidget *widget, const QColor &color)
{
    if (!widget)
        return;
    QPalette pal = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(role, color);
    widget->setPalette(pal);
}

QLabel *AppTheme::label(const QString &text, qreal pixelSize, int weight, QRgb color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font(pixelSize, weight));
    setTextColor(l, QColor::fromRgba(color));
    return l;
}

void AppTheme::setLineHeight(QLabel *label, qreal factor)
{
    if (!label)
        return;
    const QFont f = label->font();
    const QFontMetricsF fm(f);
    qreal pixelSize = f.pixelSize();
    if (pixelSize <= 0)
        pixelSize = f.pointSizeF() * label->logicalDpiY() / 72.0;
    // Rich text scales the font's own line spacing, so convert the wanted height to a
    // percentage of it.
    const qreal percent = 100.0 * factor * pixelSize / fm.lineSpacing();
    const QString plain = label->textFormat() == Qt::RichText ? label->property("plainText").toString()
                                                              : label->text();
    label->setProperty("plainText", plain);
    label->setTextFormat(Qt::RichText);
    // One paragraph per line. When the lines are closer than the font's own spacing the
    // last line keeps its full height, or its descenders would be cut off.
    const QStringList lines = plain.split(QLatin1Char('\n'));
    QString html;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool keepFull = percent < 100.0 && i == lines.size() - 1;
        html += QStringLiteral("<p style=\"margin:0; line-height:%1%;\">%2</p>")
                    .arg(keepFull ? 100 : qRound(percent))
                    .arg(lines.at(i).toHtmlEscaped());
    }
    label->setText(html);
}

void AppTheme::setVariant(QWidget *widget, const QString &variant)
{
    if (!widget)
        return;
    widget->setProperty("variant", variant);
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace ledgora
