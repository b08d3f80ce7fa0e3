#pragma once

// The building blocks every dashboard section is made of: the header row, the section frame
// around a section's body, the list card, the dark panel and a product's picture.

#include "AppExport.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractScrollArea;
class QComboBox;
class QHBoxLayout;
class QPainter;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ledgora {

class DashboardContext;
struct Product;

// The look of a dark panel: surface at 94 % opacity, a 1-pixel hairline border, round corners.
struct PanelDecoration
{
    QColor fill;
    QColor border;
    qreal radius = 18;
    qreal borderWidth = 1;
};
LEDGORA_APP_EXPORT PanelDecoration panelDecoration();
LEDGORA_APP_EXPORT void paintPanel(QPainter &painter,
                                   const QRectF &rect,
                                   const PanelDecoration &decoration = panelDecoration());

// A widget drawn with the panel decoration (corner radius adjustable: the overview's panels use 20).
class LEDGORA_APP_EXPORT DashboardPanel : public QWidget
{
    Q_OBJECT
public:
    explicit DashboardPanel(QWidget *parent = nullptr, qreal radius = 18);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
};

// A one-line label that cuts its text with an ellipsis instead of growing.
class LEDGORA_APP_EXPORT ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateElided();
    QString m_fullText;
};

// The header row of a section: a back button to the role's home section (only away from home),
// the title with the business and branch below it, and, for an owner with two or more branches,
// the branch drop-down (`branchCombo`) that switches the whole dashboard to another branch.
// The title "Overview" reads "Welcome, " and the user's name.
class LEDGORA_APP_EXPORT DashboardHeader : public QWidget
{
    Q_OBJECT
public:
    DashboardHeader(DashboardContext &context, const QString &title, QWidget *parent = nullptr);

    void refresh();
    QString title() const { return m_title; }

    // The till's outbox at a glance: nothing when every sale is sent, else "Offline — N sales
    // waiting", "Sending N sales…", and "N sales need attention" (opens their list).
    static QString connectionText(bool online, int waiting, bool uploading);
    static QString attentionText(int count);

private:
    void refreshBranches();
    void refreshOutbox();

    DashboardContext &m_context;
    QString m_title;
    QToolButton *m_back;
    QLabel *m_connection;
    QPushButton *m_attention;
    QLabel *m_titleLabel;
    ElidedLabel *m_subtitle;
    QComboBox *m_branches;
    QStringList m_branchKey; // the ids and names the drop-down was last filled with
};

// The frame of a section: 28 of inner spacing, the header for the title with the optional add
// button at its end, a gap of 20, then the content filling the rest.
class LEDGORA_APP_EXPORT ModuleFrame : public QWidget
{
    Q_OBJECT
public:
    ModuleFrame(DashboardContext &context,
                QWidget *content,
                const QString &title,
                QWidget *addButton = nullptr,
                QWidget *parent = nullptr);

    DashboardHeader *header() const { return m_header; }
    QWidget *content() const { return m_content; }
    // Refreshes the header; the section refreshes its own content.
    void refresh() { m_header->refresh(); }
    // Another button in the header row, before the add button (an export, say).
    void addHeaderButton(QWidget *button);

private:
    DashboardHeader *m_header;
    QHBoxLayout *m_top;
    QWidget *m_content;
};

LEDGORA_APP_EXPORT ModuleFrame *moduleFrame(DashboardContext &context,
                                            QWidget *content,
                                            const QString &title,
                                            QWidget *addButton = nullptr);

// A card (the panel decoration) holding a vertically scrolling list. Given a view (a QListView or
// QTableView over the section's model) it hosts that view; given a few row widgets it stacks them
// in a scroll area of its own.
class LEDGORA_APP_EXPORT ListCard : public DashboardPanel
{
    Q_OBJECT
public:
    explicit ListCard(QAbstractScrollArea *view, QWidget *parent = nullptr);
    explicit ListCard(const QList<QWidget *> &rows, QWidget *parent = nullptr);

    // Replaces the stacked rows (row-widget cards only).
    void setRows(const QList<QWidget *> &rows);

private:
    QVBoxLayout *m_rows = nullptr;
};

LEDGORA_APP_EXPORT ListCard *listCard(QAbstractScrollArea *view);
LEDGORA_APP_EXPORT ListCard *listCard(const QList<QWidget *> &rows);

// A product's picture, size x size with corners of radius 8: the picture file named by
// photo_url when that file exists on this machine, else a dark square with a light-gold box.
// The file is looked up every time the picture is drawn, so a deleted file shows the placeholder
// at the next paint. Views paint it through paintProductImage from their delegates.
LEDGORA_APP_EXPORT void paintProductImage(QPainter &painter,
                                          const QRect &rect,
                                          const std::optional<QString> &photoUrl);
// Whether paintProductImage would draw the file (rather than the placeholder).
LEDGORA_APP_EXPORT bool productImageFileExists(const std::optional<QString> &photoUrl);

class LEDGORA_APP_EXPORT ProductImage : public QWidget
{
    Q_OBJECT
public:
    ProductImage(const std::optional<QString> &photoUrl, int size, QWidget *parent = nullptr);
    void setPhotoUrl(const std::optional<QString> &photoUrl);
    bool showsPicture() const { return productImageFileExists(m_photoUrl); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_photoUrl;
};

LEDGORA_APP_EXPORT ProductImage *productImage(const Product &product, int size);

} // namespace ledgora
