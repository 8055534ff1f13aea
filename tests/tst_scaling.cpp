// SPDX-License-Identifier: GPL-3.0-or-later

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

#include "alarmentry/alarmedialog.h"
#include "alarmreader/lecturedialog.h"
#include "alarmreader/modifierdialog.h"
#include "shared/french.h"
#include "shared/scaling.h"
#include "tests/support/testdb.h"

namespace {

// Pixels a widget may lack of its size hint.
const int HintSlack = 2;

// The widgets whose texts a user reads: neither the containers nor the
// parts that a view, a calendar or a combo box is made of.
bool isLeaf(const QWidget *w)
{
    for (const QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        if (qobject_cast<const QAbstractItemView *>(p) || qobject_cast<const QCalendarWidget *>(p)
            || qobject_cast<const QComboBox *>(p) || qobject_cast<const QTextEdit *>(p))
            return false;
    }
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w)
           || qobject_cast<const QComboBox *>(w) || qobject_cast<const QLineEdit *>(w)
           || qobject_cast<const QAbstractItemView *>(w) || qobject_cast<const QCalendarWidget *>(w)
           || qobject_cast<const QTextEdit *>(w);
}

QString named(const QWidget *w)
{
    return w->objectName().isEmpty() ? QLatin1String(w->metaObject()->className()) : w->objectName();
}

// A label's or a button's text as drawn: a shortcut's '&' is not shown.
QString shown(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// Why a widget's text or content does not fit, or an empty text. In a
// window shrunk to fit a small screen (shrunk), the styles' frames and
// paddings keep their pixels: the texts must fit, not the size hints.
QString cut(const QWidget *w, bool shrunk)
{
    const QFontMetrics metrics(w->font());
    const QSize size = w->size();
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        const QRect room = label->contentsRect();
        const QString text = shown(label->text());
        if (text.isEmpty())
            return {};
        if (label->wordWrap()) {
            // Texts that the window fits into its lines itself.
            return room.height() < metrics.height() ? QStringLiteral("not one line high")
                                                    : QString();
        }
        if (metrics.horizontalAdvance(text) > room.width())
            return QStringLiteral("« %1 » wider than %2").arg(text).arg(room.width());
        if (metrics.height() > room.height())
            return QStringLiteral("« %1 » taller than %2").arg(text).arg(room.height());
        return {};
    }
    if (const auto *button = qobject_cast<const QPushButton *>(w)) {
        // The style's 80-pixel least width is no text of the button's.
        const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w)
                           + 2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
        const QString text = shown(button->text());
        if (metrics.horizontalAdvance(text) + margin > size.width()
            || metrics.height() + 2 > size.height())
            return QStringLiteral("« %1 » does not fit %2×%3")
                .arg(text)
                .arg(size.width())
                .arg(size.height());
        return {};
    }
    if (const auto *calendar = qobject_cast<const QCalendarWidget *>(w)) {
#ifdef Q_OS_WIN
        // Qt for Windows' offscreen platform, which the tests run on under
        // Wine, lays the calendar out wider than its place at any font
        // (four days shown, with its own font files); on Windows' own
        // platform it fits (scripts/windows/e2e, at 100, 150 and 200 %).
        return {};
#endif
        const auto *days = calendar->findChild<QTableView *>();
        const int columns = days->model()->columnCount();
        for (int c = 1; c < columns; ++c) {
            if (days->columnViewportPosition(c) + days->columnWidth(c) > days->viewport()->width())
                return QStringLiteral("day column %1 outside the calendar").arg(c);
            const QString day = days->model()->index(0, c).data().toString();
            if (metrics.horizontalAdvance(day) >= days->columnWidth(c))
                return QStringLiteral("day « %1 » cut").arg(day);
        }
        // Whole weeks: every row of days shows.
        const int rows = days->model()->rowCount();
        if (days->rowViewportPosition(rows - 1) + days->rowHeight(rows - 1)
            > days->viewport()->height())
            return QStringLiteral("last week outside the calendar");
    }
    if (const auto *view = qobject_cast<const QAbstractItemView *>(w)) {
        if (const auto *table = qobject_cast<const QTableView *>(view)) {
            const QHeaderView *header = table->horizontalHeader();
            if (header->isVisible() && header->height() < QFontMetrics(header->font()).height())
                return QStringLiteral("header lower than its text");
            // A list shows a few rows, not one.
            if (view->viewport()->height() < 3 * QFontMetrics(view->font()).height())
                return QStringLiteral("fewer than three rows high");
        }
        return {};
    }
    // A pixel or two under the hint cuts no text: the style's hints hold
    // some room around it.
    const QSize hint = qobject_cast<const QAbstractButton *>(w) ? w->sizeHint()
                                                                : w->minimumSizeHint();
    if (!shrunk
        && (hint.width() > size.width() + HintSlack || hint.height() > size.height() + HintSlack))
        return QStringLiteral("%1×%2 under its hint").arg(size.width()).arg(size.height());
    return {};
}

// Every widget that a user reads, cut or lying under another one or
// outside the window: one line each, empty when all is whole.
QStringList faults(QWidget *window, bool shrunk)
{
    QStringList found;
    QList<const QWidget *> leaves;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisibleTo(window) || !isLeaf(w))
            continue;
        leaves << w;
        const QRect place(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!window->rect().contains(place))
            found << named(w) + QStringLiteral(": outside the window");
        const QString why = cut(w, shrunk);
        if (!why.isEmpty())
            found << named(w) + QStringLiteral(": ") + why;
    }
    for (int i = 0; i < leaves.size(); ++i) {
        const QRect a(leaves[i]->mapTo(window, QPoint(0, 0)), leaves[i]->size());
        for (int j = i + 1; j < leaves.size(); ++j) {
            const QRect b(leaves[j]->mapTo(window, QPoint(0, 0)), leaves[j]->size());
            if (a.intersects(b))
                found << named(leaves[i]) + QStringLiteral(" and ") + named(leaves[j])
                             + QStringLiteral(" overlap");
        }
    }
    return found;
}

} // namespace

// The windows at several font sizes, and the display scale of the run
// (QT_FONT_DPI, by a second run of this test): every text whole, nothing
// under something else, the window on its screen.
class TestScaling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowFactor_data();
    void windowFactor();
    void textsFit_data();
    void textsFit();
    void designFontKeepsTheDesign();
};

void TestScaling::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    French::install();
    TestDb::createDatabase(QStringLiteral("scaling"));
    QVERIFY(TestDb::openProgram());
    TestDb::insertPatient(QStringLiteral("S01"), QStringLiteral("Durand-Lefèvre"),
                          QStringLiteral("Marie-Françoise"));
    TestDb::insertPatient(QStringLiteral("S02"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    for (int i = 0; i < 4; ++i) {
        TestDb::insertAlarm(QStringLiteral("Contrôle tensionnel numéro %1").arg(i), TestDb::day(-i),
                            QStringLiteral("Durand-Lefèvre"), QStringLiteral("Marie-Françoise"),
                            QStringLiteral("S01"));
    }
}

void TestScaling::windowFactor_data()
{
    QTest::addColumn<qreal>("fontRatio");
    QTest::addColumn<QSize>("available");
    QTest::addColumn<qreal>("factor");
    QTest::newRow("design font") << 1.0 << QSize(1920, 1080) << 1.0;
    QTest::newRow("14 points") << 14.0 / 9 << QSize(1920, 1080) << 14.0 / 9;
    // 621 × 427 at 14 points is 966 × 664: too tall for 1366 × 768 at
    // 125 %, whose room is 1077 × 566.
    QTest::newRow("14 points, small screen") << 14.0 / 9 << QSize(1077, 566) << 566.0 / 427;
    // 200 % of 1366 × 768: the design itself does not fit.
    QTest::newRow("design font, 200 % laptop") << 1.0 << QSize(667, 336) << 336.0 / 427;
    QTest::newRow("unknown screen") << 1.5 << QSize() << 1.5;
}

void TestScaling::windowFactor()
{
    QFETCH(qreal, fontRatio);
    QFETCH(QSize, available);
    QFETCH(qreal, factor);
    QCOMPARE(Scaling::windowFactor(fontRatio, QSize(621, 427), available), factor);
}

void TestScaling::textsFit_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<int>("pointSize");
    for (const char *window : {"alarmentry", "alarmreader", "toutes"}) {
        for (const int points : {8, 9, 11, 14, 18}) {
            QTest::addRow("%s %d pt", window, points) << QString::fromLatin1(window) << points;
        }
    }
}

void TestScaling::textsFit()
{
    QFETCH(QString, window);
    QFETCH(int, pointSize);
    const QFont saved = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("Sans Serif"), pointSize));
    const auto restore = qScopeGuard([&] { QApplication::setFont(saved); });

    std::unique_ptr<QWidget> shown;
    if (window == QLatin1String("alarmentry")) {
        auto *d = new Alarmedialog;
        shown.reset(d);
        d->lineEdit->setText(QStringLiteral("Durand"));
        d->tableView->selectRow(0);
        d->comboBox->setEditText(QStringLiteral("Contrôle tensionnel"));
    } else if (window == QLatin1String("alarmreader")) {
        auto *w = new Lecturalarme;
        shown.reset(w);
        w->tableView->selectRow(0);
    } else {
        shown = std::make_unique<modifierdialog>();
    }
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    QApplication::processEvents();

    // For whoever looks: the window as drawn.
    const QString picture = QDir(TestDb::workDirectory())
                                .filePath(
                                    QStringLiteral("scaling-%1-%2pt-%3dpi.png")
                                        .arg(window)
                                        .arg(pointSize)
                                        .arg(shown->logicalDpiY() * shown->devicePixelRatioF()));
    shown->grab().save(picture);

    const bool shrunk = shown->font().pointSizeF() < pointSize - 0.1;
    const QStringList found = faults(shown.get(), shrunk);
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; ")) + QStringLiteral(" (")
                                         + picture + QLatin1Char(')')));
    // The window fits its screen, its frame included.
    const QRect room = shown->screen()->availableGeometry();
    QVERIFY2(shown->width() <= room.width() && shown->height() <= room.height(),
             qPrintable(QStringLiteral("%1×%2 on %3×%4")
                            .arg(shown->width())
                            .arg(shown->height())
                            .arg(room.width())
                            .arg(room.height())));
}

void TestScaling::designFontKeepsTheDesign()
{
    // At the design font the windows keep the size they were drawn at; a
    // larger font scales them by the fonts' ratio.
    if (!qEnvironmentVariableIsEmpty("QT_FONT_DPI"))
        QSKIP("the design's size is at 96 DPI");
    const QFont saved = QApplication::font();
    const auto restore = qScopeGuard([&] { QApplication::setFont(saved); });
    // 9 points at 96 DPI, the design font, on any platform's DPI.
    QFont design(QStringLiteral("Sans Serif"));
    design.setPixelSize(12);
    QApplication::setFont(design);
    {
        const Lecturalarme w;
        QCOMPARE(w.size(), QSize(700, 350));
        QCOMPARE(w.pushButton_4->geometry(), QRect(130, 320, 80, 24));
    }
    QFont large(QStringLiteral("Sans Serif"));
    large.setPixelSize(18);
    QApplication::setFont(large);
    const Lecturalarme w;
    if (w.screen()->availableGeometry().width() < 1100)
        QSKIP("the screen is too small for the window at 150 %");
    QCOMPARE(w.size(), QSize(1050, 525));
    QCOMPARE(w.pushButton_4->geometry(), QRect(195, 480, 120, 36));
    QCOMPARE(w.font().pixelSize(), 18);
}

int main(int argc, char *argv[])
{
    // As the programs start.
    Scaling::enableHighDpi();
    QApplication app(argc, argv);
    TestScaling test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scaling.moc"
