#include "ui/theme/MaterialIcons.h"

#include <QFile>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QRawFont>
#include <QTextLayout>

namespace ledgora {

namespace {

// Bundled into the library from the system's Material Design icon font package.
const QString kFontResource = QStringLiteral(":/ledgora/fonts/MaterialIcons-Regular.ttf");
const QString kFallbackFamily = QStringLiteral("Material Icons");

struct IconFontState
{
    bool tried = false;
    bool loaded = false;
    QString family = kFallbackFamily;
    QByteArray data;
    QHash<QString, quint32> glyphs; // ligature name -> glyph index, 0 when unknown
    QHash<int, QRawFont> rawFonts;  // by size in 1/64 pixel: parsing the font is not free
};

IconFontState &state()
{
    static IconFontState s;
    return s;
}

// Shapes the ligature name with the icon font: a known name becomes exactly one glyph.
quint32 glyphFor(const QString &name)
{
    IconFontState &s = state();
    auto it = s.glyphs.constFind(name);
    if (it != s.glyphs.constEnd())
        return *it;
    quint32 glyph = 0;
    if (MaterialIcons::ensureLoaded() && !name.isEmpty()) {
        QTextLayout layout(name, MaterialIcons::font(24));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        if (runs.size() == 1 && runs.first().glyphIndexes().size() == 1
            && runs.first().rawFont().familyName() == s.family)
            glyph = runs.first().glyphIndexes().first();
    }
    s.glyphs.insert(name, glyph);
    return glyph;
}

void drawGlyph(QPainter *painter, const QRectF &rect, const QString &name, const QColor &color)
{
    const quint32 glyph = glyphFor(name);
    if (glyph == 0)
        return;
    const qreal size = qMin(rect.width(), rect.height());
    if (size <= 0)
        return;
    IconFontState &s = state();
    const int key = qRound(size * 64);
    auto it = s.rawFonts.find(key);
    if (it == s.rawFonts.end()) {
        if (s.rawFonts.size() > 64)
            s.rawFonts.clear();
        it = s.rawFonts.insert(key, QRawFont(s.data, size));
    }
    const QRawFont &raw = *it;
    if (!raw.isValid())
        return;
    // One em is the whole icon, from the ascent line down to the baseline.
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes({glyph});
    run.setPositions({QPointF(0, raw.ascent())});
    const QPointF origin(rect.x() + (rect.width() - size) / 2,
                         rect.y() + (rect.height() - size) / 2);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    painter->setPen(color);
    painter->drawGlyphRun(origin, run);
    painter->restore();
}

class MaterialIconEngine : public QIconEngine
{
public:
    MaterialIconEngine(QString name, QColor color, int size)
        : m_name(std::move(name))
        , m_color(std::move(color))
        , m_size(size)
    {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor c = m_color;
        if (mode == QIcon::Disabled)
            c.setAlphaF(c.alphaF() * 0.38f);
        drawGlyph(painter, rect, m_name, c);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon hands over the size in device pixels already multiplied by the scale.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        const QString key = QStringLiteral("ledgora-icon:%1:%2:%3x%4:%5")
                                .arg(m_name, m_color.name(QColor::HexArgb))
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode));
        QPixmap pm;
        if (!QPixmapCache::find(key, &pm)) {
            pm = QPixmap(size);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            paint(&p, QRect(QPoint(0, 0), size), mode, state);
            p.end();
            QPixmapCache::insert(key, pm);
        }
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(size.width(), size.height());
        return QSize(side, side);
    }

    QString key() const override { return QStringLiteral("ledgora-material"); }
    QIconEngine *clone() const override { return new MaterialIconEngine(m_name, m_color, m_size); }
    QString iconName() override { return m_name; }
    bool isNull() override { return glyphFor(m_name) == 0; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSize(m_size, m_size)};
    }

private:
    QString m_name;
    QColor m_color;
    int m_size;
};

} // namespace

bool MaterialIcons::ensureLoaded()
{
    IconFontState &s = state();
    if (s.tried)
        return s.loaded;
    s.tried = true;
    QFile file(kFontResource);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    s.data = file.readAll();
    const int id = QFontDatabase::addApplicationFontFromData(s.data);
    if (id < 0)
        return false;
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty())
        s.family = families.first();
    s.loaded = true;
    return true;
}

QString MaterialIcons::family()
{
    ensureLoaded();
    return state().family;
}

QFont MaterialIcons::font(int pixelSize)
{
    QFont f(family());
    f.setPixelSize(qMax(1, pixelSize));
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

bool MaterialIcons::has(const QString &name)
{
    return glyphFor(name) != 0;
}

QPixmap MaterialIcons::pixmap(const QString &name, const QColor &color, int size, qreal dpr)
{
    const int side = qMax(1, qRound(size * dpr));
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    drawGlyph(&p, QRectF(0, 0, side, side), name, color);
    p.end();
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QIcon materialIcon(const QString &name, const QColor &color, int size)
{
    return QIcon(new MaterialIconEngine(name, color, size));
}

IconLabel::IconLabel(const QString &name, const QColor &color, int size, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_color(color)
    , m_size(size)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconLabel::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    update();
}

void IconLabel::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void IconLabel::setIconSize(int size)
{
    if (m_size == size)
        return;
    m_size = size;
    updateGeometry();
    update();
}

QSize IconLabel::sizeHint() const
{
    return QSize(m_size, m_size);
}

QSize IconLabel::minimumSizeHint() const
{
    return sizeHint();
}

void IconLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor c = m_color;
    if (!isEnabled())
        c.setAlphaF(c.alphaF() * 0.38f);
    const QRectF box((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
    drawGlyph(&p, box, m_name, c);
}

IconLabel *iconLabel(const QString &name, const QColor &color, int size, QWidget *parent)
{
    return new IconLabel(name, color, size, parent);
}

} // namespace ledgora
