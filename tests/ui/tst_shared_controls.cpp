#include "ui/theme/AppTheme.h"
#include "ui/widgets/BrandMark.h"
#include "ui/widgets/EmptyMessage.h"
#include "ui/widgets/GoldButton.h"
#include "ui/widgets/PremiumShell.h"
#include "ui/widgets/TextField.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace ledgora;

class tst_SharedControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void goldButtonRunsItsAction();
    void goldButtonBusyIgnoresPresses();
    void goldButtonWithoutActionIsDisabled();
    void brandMarkSizes();
    void premiumShellCentresNarrowContent();
    void premiumShellCapsExpandingContent();
    void premiumShellScrollsTallContent();
    void emptyMessageShowsText();
    void textFieldHintShowsOnlyWithFloatingLabel();
    void textFieldPasswordEye();
};

void tst_SharedControls::initTestCase()
{
    AppTheme::applyDark(qobject_cast<QApplication *>(QCoreApplication::instance()));
}

void tst_SharedControls::goldButtonRunsItsAction()
{
    int runs = 0;
    GoldButton button(QStringLiteral("Sign in"), [&runs] { ++runs; });
    button.resize(300, 56);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(runs, 1);
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Return);
    QCOMPARE(runs, 2);
    QCOMPARE(button.sizeHint().height(), 56);
}

void tst_SharedControls::goldButtonBusyIgnoresPresses()
{
    int runs = 0;
    GoldButton button(QStringLiteral("Sign in"), [&runs] { ++runs; });
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.resize(300, 56);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    button.setBusy(true, QStringLiteral("Signing in..."));
    QCOMPARE(button.text(), QStringLiteral("Signing in..."));
    QVERIFY(button.isEnabled()); // keeps its gold look while busy
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Return);
    QTest::keyClick(&button, Qt::Key_Space);
    button.click();
    QCOMPARE(runs, 0);
    QCOMPARE(clicked.count(), 1); // only the programmatic click(), which runs nothing

    button.setBusy(false);
    QCOMPARE(button.text(), QStringLiteral("Sign in"));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(runs, 1);
}

void tst_SharedControls::goldButtonWithoutActionIsDisabled()
{
    GoldButton button(QStringLiteral("Continue"), nullptr);
    QVERIFY(!button.isEnabled());
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.resize(300, 56);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 0);

    int runs = 0;
    button.setAction([&runs] { ++runs; });
    QVERIFY(button.isEnabled());
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(runs, 1);
}

void tst_SharedControls::brandMarkSizes()
{
    BrandMark bare(54, false);
    QCOMPARE(bare.sizeHint(), QSize(54, 54));
    QVERIFY(!bare.findChild<QLabel *>());

    BrandMark withWords(46, true);
    const QList<QLabel *> labels = withWords.findChildren<QLabel *>();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0)->text(), QStringLiteral("LEDGORA"));
    QCOMPARE(labels.at(1)->text(), QStringLiteral("BUSINESS"));
    // The square, a gap of 14, then the words: only as wide as needed.
    QVERIFY(withWords.sizeHint().width() > 46 + 14);
    QVERIFY(withWords.sizeHint().width() < 46 + 14 + 200);
    QCOMPARE(withWords.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
}

void tst_SharedControls::premiumShellCentresNarrowContent()
{
    auto *content = new QWidget;
    content->setFixedSize(300, 200);
    PremiumShell shell(content, 620);
    shell.resize(1000, 700);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    QTRY_COMPARE(content->width(), 300);
    const QPoint topLeft = content->mapTo(&shell, QPoint(0, 0));
    QCOMPARE(topLeft.x(), (1000 - 300) / 2);
    QCOMPARE(topLeft.y(), (700 - 200) / 2);
}

void tst_SharedControls::premiumShellCapsExpandingContent()
{
    auto *content = new QWidget;
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content->setMinimumHeight(100);
    PremiumShell shell(content, 620);
    QSignalSpy widths(&shell, &PremiumShell::contentWidthChanged);
    shell.resize(1000, 700);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    QTRY_COMPARE(content->width(), 620);
    QCOMPARE(content->mapTo(&shell, QPoint(0, 0)).x(), (1000 - 620) / 2);

    shell.resize(500, 700);
    QTRY_COMPARE(content->width(), 500 - 2 * 24);
    QCOMPARE(content->mapTo(&shell, QPoint(0, 0)).x(), 24);
    QCOMPARE(shell.availableContentWidth(), 500 - 2 * 24);
    QVERIFY(!widths.isEmpty());
    QCOMPARE(widths.last().first().toInt(), 500 - 2 * 24);
}

void tst_SharedControls::premiumShellScrollsTallContent()
{
    auto *content = new QWidget;
    content->setFixedSize(400, 1500);
    PremiumShell shell(content, 620);
    shell.resize(800, 600);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    QScrollBar *bar = shell.scrollArea()->verticalScrollBar();
    QTRY_COMPARE(bar->maximum(), 1500 + 2 * 32 - 600);
    // The top of the content starts 32 below the top of the page.
    QCOMPARE(content->mapTo(&shell, QPoint(0, 0)).y(), 32);
}

void tst_SharedControls::emptyMessageShowsText()
{
    EmptyMessage message(QStringLiteral("point_of_sale"), QStringLiteral("No sales today."));
    QCOMPARE(message.text(), QStringLiteral("No sales today."));
    auto *label = message.findChild<QLabel *>(QStringLiteral("emptyMessageLabel"));
    QVERIFY(label);
    QCOMPARE(label->palette().color(QPalette::WindowText).rgba(), AppTheme::mutedText);
    QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
}

void tst_SharedControls::textFieldHintShowsOnlyWithFloatingLabel()
{
    QWidget window;
    auto *field = new TextField(QStringLiteral("Email address"), QStringLiteral("mail"), &window);
    auto *other = new QLineEdit(&window);
    other->move(0, 100);
    field->setHint(QStringLiteral("you@example.com"));
    window.resize(400, 200);
    field->resize(380, field->sizeHint().height());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    other->setFocus();
    // At rest the label sits where the text goes, so the hint must not show under it.
    QCOMPARE(field->lineEdit()->placeholderText(), QString());
    field->lineEdit()->setFocus();
    QTRY_COMPARE(field->lineEdit()->placeholderText(), QStringLiteral("you@example.com"));
    other->setFocus();
    QTRY_COMPARE(field->lineEdit()->placeholderText(), QString());
    field->setText(QStringLiteral("owner@shop.test"));
    QCOMPARE(field->lineEdit()->placeholderText(), QStringLiteral("you@example.com"));
    QCOMPARE(field->text(), QStringLiteral("owner@shop.test"));
}

void tst_SharedControls::textFieldPasswordEye()
{
    TextField field(QStringLiteral("Password"), QStringLiteral("lock"));
    field.setPasswordHidden(true);
    int flips = 0;
    QToolButton *eye = field.setTrailingButton(QStringLiteral("visibility_off"),
                                               QStringLiteral("Show password"),
                                               [&] {
                                                   ++flips;
                                                   field.setPasswordHidden(!field.isPasswordHidden());
                                               });
    field.resize(380, field.sizeHint().height());
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
    QTest::mouseClick(eye, Qt::LeftButton);
    QCOMPARE(flips, 1);
    QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Normal);
    // The eye lies inside the field, at its end.
    QVERIFY(eye->geometry().right() < field.width());
    QVERIFY(eye->geometry().left() > field.width() / 2);
}

QTEST_MAIN(tst_SharedControls)
#include "tst_shared_controls.moc"
