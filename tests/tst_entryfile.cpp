// SPDX-License-Identifier: GPL-3.0-or-later

#include <QCalendarWidget>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest>

#include "alarmentry/alarmedialog.h"
#include "alarmentry/patientlistmodel.h"
#include "shared/alarmtable.h"
#include "tests/support/accessibletree.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/freespace.h"
#include "tests/support/keyboard.h"
#include "tests/support/testdb.h"

// The entry dialog's form and its predefined texts, read from "../alertes.ini"
// relative to the working directory.
class TestEntryFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the private slots by name and runs them in the order declared. initTestCase()
    // runs once at the start, init() and cleanup() run around every test and around every row of a
    // table, and a slot ending in _data fills the table for the test with the same stem.
    void initTestCase();
    void init();
    void cleanup();
    void containers_data();
    void containers();
    void addedWidgetsInFreeSpace();
    void layouts();
    void tabOrderAndBuddy();
    void opensOnTheWholeIndex();
    void predefinedTexts_data();
    void predefinedTexts();
    void typedTextIsNotAdded();
    void typingReplacesThePrefilledText_data();
    void typingReplacesThePrefilledText();
    void eachStartReadsItsOwnParent();
    void savesWithoutTheFile();
    void megabyteLine();
    void screenReaderTree();

private:
    // Makes <tmp>/<place>/poste the working directory; writes <tmp>/<place>/
    // alertes.ini unless contents is null.
    void startIn(const QString &place, const QByteArray &contents);

    // Holds every place that startIn() makes, and is deleted with its contents when the test
    // object goes.
    QTemporaryDir tmp;
    // The working directory before the first startIn(), which cleanup() goes back to.
    QString startDir;
};

void TestEntryFile::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QVERIFY(tmp.isValid());
    // Has to be read before init() runs for the first time, since startIn() moves the process
    // elsewhere.
    startDir = QDir::currentPath();
    TestDb::createDatabase(QStringLiteral("entryfile"));
    QVERIFY(TestDb::openProgram());
    // Three patients are the fixture for the whole run: opensOnTheWholeIndex() counts exactly
    // these rows, and the saving tests need at least one to select.
    TestDb::insertPatient(QStringLiteral("P1"), QStringLiteral("Martin"), QStringLiteral("Marie"));
    TestDb::insertPatient(QStringLiteral("P2"), QStringLiteral("Bernard"), QStringLiteral("Jean"));
    // The null QVariant stands for an absent family name, as opposed to an empty one.
    TestDb::insertPatient(QStringLiteral("P3"), QVariant(), QStringLiteral("Sans nom"));
}

void TestEntryFile::init()
{
    // A null array means no alertes.ini, so a test that does not call startIn() itself opens the
    // dialog without predefined texts. savesWithoutTheFile() depends on this.
    startIn(QStringLiteral("defaut"), QByteArray());
}

void TestEntryFile::cleanup()
{
    // Working directory is process-wide state, so it is put back after each test; this also keeps
    // the process out of the temporary tree when that is deleted.
    QDir::setCurrent(startDir);
}

void TestEntryFile::startIn(const QString &place, const QByteArray &contents)
{
    // For the place "textes" this gives <tmp>/textes, with the file directly inside it and the
    // working directory one level down in poste, so that "../alertes.ini" resolves to
    // <tmp>/textes/alertes.ini.
    const QString dir = tmp.path() + QLatin1Char('/') + place;
    // mkpath() also succeeds when the directory is already there, which lets one place be used
    // again by several tests or rows.
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/poste")));
    // Rows of predefinedTexts() share one place. Without this removal the "missing file" row would
    // find the file left by the "empty file" row before it. The result is ignored because there is
    // often nothing to remove.
    QFile::remove(dir + QStringLiteral("/alertes.ini"));
    // isNull(), not isEmpty(): QByteArray("") is empty but not null and creates a file of zero
    // bytes, while QByteArray() creates none.
    if (!contents.isNull()) {
        // The inner scope closes the file, and so flushes it, before a dialog can read it.
        QFile file(dir + QStringLiteral("/alertes.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(contents), qint64(contents.size()));
    }
    QVERIFY(QDir::setCurrent(dir + QStringLiteral("/poste")));
}

void TestEntryFile::containers_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    // Position, then size, in the dialog's coordinates. The name is the object name that
    // containers() searches for.
    QTest::newRow("widget") << QStringLiteral("widget") << QRect(30, 20, 258, 306);
    QTest::newRow("widget1") << QStringLiteral("widget1") << QRect(370, 210, 151, 22);
    // Covers x 360 to 585 and y 25 to 372, so widget1, at x 370 to 520 and y 210 to 231, lies
    // wholly inside it. This is why containers() also checks the stacking order.
    QTest::newRow("widget2") << QStringLiteral("widget2") << QRect(360, 25, 226, 348);
}

void TestEntryFile::containers()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    // The form's geometry is the design's at the design font.
    const DesktopFont font;
    Alarmedialog d;
    QCOMPARE(d.objectName(), QStringLiteral("AlarmeDialog"));
    QCOMPARE(d.windowTitle(), QStringLiteral("Alarme"));
    QCOMPARE(d.size(), QSize(621, 427));
    // Without a layout on the dialog itself, nothing moves the containers; the resize below relies
    // on that.
    QVERIFY(!d.layout());
    // Restricted to direct children, so a widget of the same name deeper in the tree, for example
    // inside the calendar, cannot match.
    auto *container = d.findChild<QWidget *>(name, Qt::FindDirectChildrenOnly);
    QVERIFY(container);
    QCOMPARE(container->geometry(), geometry);
    // Larger than the 621 by 427 design in both directions: the container has to keep its place
    // and size when the window grows.
    d.resize(900, 700);
    QCOMPARE(container->geometry(), geometry);
    // widget2, made after widget1, lies above it, whose rectangle it covers.
    QCOMPARE(d.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).mid(0, 3),
             (QList<QWidget *>{d.widget, d.widget1, d.widget2}));
}

void TestEntryFile::addedWidgetsInFreeSpace()
{
    // Whatever the dialog gained beyond its three containers lies in the
    // dialog and covers none of the form's own widgets.
    const DesktopFont font;
    Alarmedialog d;
    // The window is shown first so that its layouts have been applied and the rectangles compared
    // are the real ones.
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    const QList<QWidget *> own{d.lineEdit, d.tableView,      d.pushButton,
                               d.label,    d.calendarWidget, d.comboBox};
    const QList<QWidget *> added = widgetsAddedInFreeSpace(&d, own,
                                                           {d.widget, d.widget1, d.widget2});
    // A check that fails inside a helper returns from the helper only, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;
    // Guards against an empty result, with which the comparison of rectangles would have proved
    // nothing.
    QVERIFY(added.size() >= 6);
}

void TestEntryFile::layouts()
{
    // The spacers are the design's at the design font.
    const DesktopFont font;
    Alarmedialog d;
    struct Spacer
    {
        QSize size;
        QSizePolicy::Policy horizontal, vertical;
    };
    // spacerItem() is null for an item that holds a widget. The size (-1, -1) returned then equals
    // none of the expected sizes, so a widget in a spacer's place fails the check instead of
    // crashing it. The item itself must not be null.
    auto spacerOf = [](QLayoutItem *item) {
        QSpacerItem *s = item->spacerItem();
        return s ? Spacer{s->sizeHint(), s->sizePolicy().horizontalPolicy(),
                          s->sizePolicy().verticalPolicy()}
                 : Spacer{QSize(-1, -1), QSizePolicy::Fixed, QSizePolicy::Fixed};
    };
    // Returns a bool and leaves the QVERIFY to the caller, so a failure is reported at the line of
    // the spacer concerned.
    auto checkSpacer = [&](QLayoutItem *item, QSize size, QSizePolicy::Policy h,
                           QSizePolicy::Policy v) {
        const Spacer s = spacerOf(item);
        return s.size == size && s.horizontal == h && s.vertical == v;
    };

    QCOMPARE(d.widget->layout(), d.verticalLayout);
    QCOMPARE(d.verticalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    // The count comes before the items: itemAt() gives null past the end, and spacerOf() would
    // dereference it. A wrong count ends the test here.
    QCOMPARE(d.verticalLayout->count(), 5);
    QCOMPARE(d.verticalLayout->itemAt(0)->widget(), d.lineEdit);
    QCOMPARE(d.verticalLayout->itemAt(1)->widget(), d.tableView);
    // Expanding across but Minimum down: in this vertical layout the spacer asks for 20 pixels of
    // height and makes no claim on the spare height. Those of verticalLayout_2 are the reverse and
    // do take it up.
    QVERIFY(checkSpacer(d.verticalLayout->itemAt(2), QSize(68, 20), QSizePolicy::Expanding,
                        QSizePolicy::Minimum));
    QCOMPARE(d.verticalLayout->itemAt(3)->widget(), d.pushButton);
    QVERIFY(checkSpacer(d.verticalLayout->itemAt(4), QSize(78, 20), QSizePolicy::Expanding,
                        QSizePolicy::Minimum));

    QCOMPARE(d.widget1->layout(), d.horizontalLayout);
    QCOMPARE(d.horizontalLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(d.horizontalLayout->count(), 2);
    QVERIFY(checkSpacer(d.horizontalLayout->itemAt(0), QSize(83, 17), QSizePolicy::Expanding,
                        QSizePolicy::Minimum));
    QCOMPARE(d.horizontalLayout->itemAt(1)->widget(), d.label);

    QCOMPARE(d.widget2->layout(), d.verticalLayout_2);
    QCOMPARE(d.verticalLayout_2->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(d.verticalLayout_2->count(), 4);
    QCOMPARE(d.verticalLayout_2->itemAt(0)->widget(), d.calendarWidget);
    QVERIFY(checkSpacer(d.verticalLayout_2->itemAt(1), QSize(20, 40), QSizePolicy::Minimum,
                        QSizePolicy::Expanding));
    QCOMPARE(d.verticalLayout_2->itemAt(2)->widget(), d.comboBox);
    QVERIFY(checkSpacer(d.verticalLayout_2->itemAt(3), QSize(20, 108), QSizePolicy::Minimum,
                        QSizePolicy::Expanding));

    // Compared without the mnemonic mark, so the choice of shortcut letter, checked in
    // tabOrderAndBuddy(), can change without breaking the wording test.
    QCOMPARE(withoutMnemonic(d.pushButton->text()), QStringLiteral("sauvegarder"));
    QCOMPARE(withoutMnemonic(d.label->text()), QStringLiteral("texte de l'alerte"));
    QCOMPARE(d.calendarWidget->selectedDate(), QDate::currentDate());
}

void TestEntryFile::tabOrderAndBuddy()
{
    Alarmedialog d;
    // With a buddy, the label's shortcut letter moves the focus to the combo box, which has no
    // caption of its own.
    QCOMPARE(d.label->buddy(), d.comboBox);
    // Alt and a letter reach every button and the text box, none shared.
    QCOMPARE(checkShortcutLetters(&d).size(), 8);
    // Follow the focus chain from the name field, naming each widget by the
    // form widget it belongs to (the calendar and the combo box have parts).
    const QList<QWidget *> named{d.lineEdit, d.tableView, d.calendarWidget, d.comboBox,
                                 d.pushButton};
    // Filled in the order the chain first reaches each form widget. Since it is compared with the
    // whole of named, that list is both the set looked for and the expected order.
    QList<QWidget *> order;
    QWidget *w = d.lineEdit;
    // The focus chain is a ring, so the walk ends when it comes back to the name field. It has to
    // be a do-while because it also starts there.
    do {
        // isAncestorOf() is false for the widget itself, hence the separate equality test. A
        // widget with several parts in the chain counts once, at its first part, and widgets
        // outside the list, such as the due-day buttons, are passed over.
        for (QWidget *candidate : named) {
            if ((w == candidate || candidate->isAncestorOf(w)) && !order.contains(candidate))
                order << candidate;
        }
        w = w->nextInFocusChain();
    } while (w != d.lineEdit);
    QCOMPARE(order, named);
}

void TestEntryFile::opensOnTheWholeIndex()
{
    Alarmedialog d;
    QVERIFY(d.lineEdit->text().isEmpty());
    QVERIFY(d.texte.isEmpty());
    QVERIFY(d.model);
    QVERIFY(d.proxy);
    // The table shows the proxy, not the model, so its row numbers are the proxy's.
    QCOMPARE(d.tableView->model(), d.proxy);
    QCOMPARE(d.proxy->sourceModel(), d.model);
    // The row without a family name is listed too.
    QCOMPARE(d.proxy->rowCount(), 3);
    QVERIFY(d.aujourdhui.isNull());
    QVERIFY(d.dateAlarme.isNull());
}

void TestEntryFile::predefinedTexts_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QStringList>("items");
    // Left null on purpose: startIn() then writes no file, unlike the QByteArray("") of the "empty
    // file" row.
    const QByteArray missing;
    // A file in UTF-8, as shipped, with or without a byte-order mark; any
    // other is Windows-1252, whatever the system's own encoding.
    QTest::newRow("three lines, empty second, UTF-8")
        << QByteArray("Rappel\n\nContr\xC3\xB4le tension\n")
        << QStringList{QStringLiteral("Rappel"), QString(), QStringLiteral("Contrôle tension")};
    // The literal is split after the mark because C is a hexadecimal digit and would otherwise be
    // read as part of the \xBF escape. The expected first text begins with C, so the mark must not
    // end up in it.
    QTest::newRow("UTF-8 with a byte-order mark")
        << QByteArray("\xEF\xBB\xBF"
                      "Contr\xC3\xB4le\r\nd\xC3\xA9j\xC3\xA0 vu\r\n")
        << QStringList{QStringLiteral("Contrôle"), QStringLiteral("déjà vu")};
    // Here 0xF4 is followed by a plain letter, which no UTF-8 sequence allows, so the bytes have
    // to be read as Windows-1252, where 0xF4 is ô.
    QTest::newRow("not UTF-8: Windows-1252")
        << QByteArray("Contr\xF4le tension\nCaf\xE9 cr\xE8me\n")
        << QStringList{QStringLiteral("Contrôle tension"), QStringLiteral("Café crème")};
    // The bytes where Windows-1252 differs from Latin-1, and one it leaves
    // undefined: never a replacement character.
    QTest::newRow("Windows-1252 beyond Latin-1")
        << QByteArray("\x80 \x85 \x92\x93\x94 \x9C\x8C \x96 \x81\n")
        << QStringList{QString::fromUtf8("€ … ’“” œŒ – \xC2\x81")};
    // ALARMES_SOURCE_DIR has to be a string literal, as it is joined to the path at compile time.
    QFile shipped(QStringLiteral(ALARMES_SOURCE_DIR "/packaging/alertes.ini"));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    const QByteArray shippedBytes = shipped.readAll();
    // The expected list is worked out from the file, so its texts can be edited without touching
    // this test. SkipEmptyParts drops the empty piece after the last line feed, but would drop
    // blank lines too, which the dialog keeps as items: the row holds for a file with LF line ends
    // and no blank line.
    QTest::newRow("the shipped file")
        << shippedBytes
        << QString::fromUtf8(shippedBytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The last line counts even without a line end.
    QTest::newRow("no final line end")
        << QByteArray("un\ndeux") << QStringList{QStringLiteral("un"), QStringLiteral("deux")};
    // Both characters of the line end go, and the blank line between "deux" and "trois" remains as
    // an empty item.
    QTest::newRow("CR LF") << QByteArray("un\r\ndeux\r\n\r\ntrois")
                           << QStringList{QStringLiteral("un"), QStringLiteral("deux"), QString(),
                                          QStringLiteral("trois")};
    QTest::newRow("spaces kept") << QByteArray("  deux espaces  \n\ttabulation\t\n")
                                 << QStringList{QStringLiteral("  deux espaces  "),
                                                QStringLiteral("\ttabulation\t")};
    // Despite its extension the file is plain lines: section headers, keys and comment signs are
    // offered as they stand.
    QTest::newRow("no ini structure")
        << QByteArray("[General]\ncle=valeur\n; point-virgule\n# diese\n")
        << QStringList{QStringLiteral("[General]"), QStringLiteral("cle=valeur"),
                       QStringLiteral("; point-virgule"), QStringLiteral("# diese")};
    QTest::newRow("quotes and backslash")
        << QByteArray("l'alerte \"urgente\" C:\\dossier\n")
        << QStringList{QStringLiteral("l'alerte \"urgente\" C:\\dossier")};
    // A line end closes a line, it does not separate two: one line feed gives one empty text, not
    // two, and an empty file gives none.
    QTest::newRow("only a line end") << QByteArray("\n") << QStringList{QString()};
    QTest::newRow("empty file") << QByteArray("") << QStringList{};
    QTest::newRow("missing file") << missing << QStringList{};
}

void TestEntryFile::predefinedTexts()
{
    QFETCH(QByteArray, contents);
    QFETCH(QStringList, items);
    // Must come before the dialog is made, since each dialog takes the texts from the directory
    // current at that time.
    startIn(QStringLiteral("textes"), contents);
    Alarmedialog d;
    QCOMPARE(d.alertes, items);
    QStringList shown;
    for (int i = 0; i < d.comboBox->count(); ++i)
        shown << d.comboBox->itemText(i);
    QCOMPARE(shown, items);
    // The first text is already in the box on opening. The isEmpty() test is needed because
    // first() must not be called on an empty list.
    QCOMPARE(d.comboBox->currentText(), items.isEmpty() ? QString() : items.first());
    QVERIFY(d.comboBox->isEditable());
    QCOMPARE(d.comboBox->insertPolicy(), QComboBox::NoInsert);
}

void TestEntryFile::typedTextIsNotAdded()
{
    startIn(QStringLiteral("saisie"), QByteArray("un\ndeux\n"));
    Alarmedialog d;
    // The box opens with "un" in it; clearing it makes the final text exactly what is typed.
    d.comboBox->clearEditText();
    QTest::keyClicks(d.comboBox->lineEdit(), QStringLiteral("texte tape"));
    // Return is the key on which an editable combo box adds its text to the list by default; the
    // count must still be 2 afterwards.
    QTest::keyClick(d.comboBox->lineEdit(), Qt::Key_Return);
    QCOMPARE(d.comboBox->count(), 2);
    QCOMPARE(d.comboBox->currentText(), QStringLiteral("texte tape"));
}

void TestEntryFile::typingReplacesThePrefilledText_data()
{
    // The gesture selects a branch in the test; the second column is the text expected in the
    // combo box after typing. Nothing is saved to the database here.
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("stored");
    const QString typed = QStringLiteral("Appeler pour ECG");
    // The first click, anywhere in the text, or the Tab key: the words typed
    // then take the place of the predefined text.
    QTest::newRow("click in the middle") << QStringLiteral("click") << typed;
    QTest::newRow("double click") << QStringLiteral("double") << typed;
    QTest::newRow("tab from the due-day buttons") << QStringLiteral("tab") << typed;
    // A second click, on the selected text, places the cursor: the
    // predefined text can still be completed.
    QTest::newRow("second click edits")
        << QStringLiteral("twice") << QStringLiteral("Contrôle tension artérielle") + typed;
    // A predefined text picked from the list is taken whole as well.
    QTest::newRow("picked from the list") << QStringLiteral("picked") << typed;
}

void TestEntryFile::typingReplacesThePrefilledText()
{
    QFETCH(QString, gesture);
    QFETCH(QString, stored);
    startIn(QStringLiteral("prerempli"),
            QByteArray("Contr\xC3\xB4le tension art\xC3\xA9rielle\nRappel\n"));
    Alarmedialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QLineEdit *edit = d.comboBox->lineEdit();
    QCOMPARE(edit->text(), QStringLiteral("Contrôle tension artérielle"));
    // Focus starts elsewhere, so that the gesture is what brings it into the text box.
    d.lineEdit->setFocus();
    QTRY_VERIFY(d.lineEdit->hasFocus());
    const QPoint middle(edit->width() / 2, edit->height() / 2);
    if (gesture == QLatin1String("click") || gesture == QLatin1String("twice")) {
        // The first click must leave the whole text selected, even though a click in a line edit
        // normally just places the cursor.
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, middle);
        if (gesture == QLatin1String("twice")) {
            QCOMPARE(edit->selectedText(), edit->text());
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, middle);
            QVERIFY(!edit->hasSelectedText());
            // Moves the cursor to the end without selecting, wherever the click had put it. The
            // typed words are then appended directly, giving "Contrôle tension artérielleAppeler
            // pour ECG".
            edit->end(false);
        }
    } else if (gesture == QLatin1String("double")) {
        QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, middle);
    } else if (gesture == QLatin1String("tab")) {
        d.yearButton->setFocus();
        QTest::keyClick(d.yearButton, Qt::Key_Tab);
    } else if (gesture == QLatin1String("picked")) {
        // The click selects the text and End drops that selection, so the selection checked
        // further down can only come from the pick itself.
        QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, middle);
        QTest::keyClick(edit, Qt::Key_End);
        d.comboBox->setCurrentIndex(1);
        // setCurrentIndex() changes the text but does not emit activated(), which Qt keeps for a
        // choice made by the user, so the test emits it to stand for the pick.
        emit d.comboBox->activated(1);
        QCOMPARE(edit->text(), QStringLiteral("Rappel"));
    }
    QTRY_VERIFY(edit->hasFocus());
    // The key condition: typing replaces a selection, so the whole text must be selected before
    // the keys are sent, except after a second click, where nothing may be.
    QTRY_COMPARE(edit->selectedText(), gesture == QLatin1String("twice") ? QString() : edit->text());
    QTest::keyClicks(edit, QStringLiteral("Appeler pour ECG"));
    QCOMPARE(d.comboBox->currentText(), stored);
}

void TestEntryFile::eachStartReadsItsOwnParent()
{
    startIn(QStringLiteral("cabinet-a"), QByteArray("texte du cabinet A\n"));
    {
        // The block destroys the first dialog before the working directory changes for the next.
        Alarmedialog d;
        QCOMPARE(d.alertes, QStringList{QStringLiteral("texte du cabinet A")});
    }
    startIn(QStringLiteral("cabinet-b"), QByteArray());
    {
        Alarmedialog d;
        // Were the path or the texts kept from the first start, the text of cabinet-a would show
        // up here.
        QVERIFY(d.alertes.isEmpty());
        QCOMPARE(d.comboBox->count(), 0);
    }
    // The file beside the working directory is not looked at.
    startIn(QStringLiteral("cabinet-c"), QByteArray());
    // Relative to poste, so this creates cabinet-c/poste/alertes.ini, one level below the place
    // the dialog reads.
    QFile beside(QStringLiteral("alertes.ini"));
    QVERIFY(beside.open(QIODevice::WriteOnly));
    beside.write("mauvais endroit\n");
    // Closed before the dialog opens so that the text is really on disk; otherwise an empty list
    // could just mean unflushed data.
    beside.close();
    {
        Alarmedialog d;
        QVERIFY(d.alertes.isEmpty());
    }
}

void TestEntryFile::savesWithoutTheFile()
{
    // Alarms from other tests would remain in the shared database; emptying the table makes the
    // count below this test's own.
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
    Alarmedialog d;
    QCOMPARE(d.comboBox->count(), 0);
    // Gives the alarm its patient, here whichever is listed first.
    d.tableView->selectRow(0);
    d.comboBox->setEditText(QStringLiteral("tapé sans fichier"));
    // Has to exist before the click, so that a message box opened while saving is caught and does
    // not block the test.
    BoxCatcher boxes;
    d.pushButton->click();
    QVERIFY(boxes.boxes.isEmpty());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("TextAlarme = ?"),
                           {QStringLiteral("tapé sans fichier")}),
             1);
}

void TestEntryFile::megabyteLine()
{
    // A first line of two million characters: offered and saved whole, but
    // only its beginning is laid out in the preview and the tooltip.
    TestDb::exec(QStringLiteral("DELETE FROM Alarmes"));
    const int characters = 2000000;
    // "Début " is 6 characters and " fin" is 4, which explains the 10 taken off: 6 + 1,999,990 + 4
    // = 2,000,000. In bytes the line is one longer, as é takes two in UTF-8.
    const QByteArray line = QByteArray("Début ") + QByteArray(characters - 10, 'x') + " fin";
    startIn(QStringLiteral("megaoctets"), line + "\ncourt\n");
    QElapsedTimer opening;
    opening.start();
    Alarmedialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Polled, not checked once, because the preview may be filled after the window appears.
    QTRY_VERIFY(!d.filedPreview->toPlainText().isEmpty());
    // The time is only logged; no limit is set on it, so a slow machine does not fail the test.
    qInfo("dialogue ouvert et aperçu affiché en %lld ms", opening.elapsed());
    QCOMPARE(d.comboBox->currentText().size(), characters);
    QVERIFY(d.filedPreview->toPlainText().startsWith(QStringLiteral("Début xxx")));
    // The marker shows that the preview was cut: the line itself ends in " fin".
    QVERIFY(d.filedPreview->toPlainText().endsWith(QStringLiteral("[…]")));
    QVERIFY(d.filedPreview->document()->characterCount() < 10000);
    QVERIFY(d.comboBox->toolTip().size() < 10000);
    // The box keeps its place whatever the length of its texts.
    QCOMPARE(d.comboBox->width(), d.widget2->width());

    d.tableView->selectRow(0);
    BoxCatcher boxes;
    d.pushButton->click();
    // value(0) gives a default box when the list is empty, where indexing would be out of range,
    // and left(300) keeps a message quoting the huge text readable.
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxes.boxes.value(0).text.left(300)));
    // CHAR_LENGTH counts characters, so é counts once and the result can be compared with the
    // 2,000,000. The table was emptied above, so there is one row to read.
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT CHAR_LENGTH(TextAlarme) FROM Alarmes")).toInt(),
             characters);
    QVERIFY(d.storedLabel->toolTip().size() < 10000);
}

namespace {

// The node of the tree with that role and name, or a default one.
AccessibleNode findNode(const QList<AccessibleNode> &nodes, QAccessible::Role role,
                        const QString &name)
{
    // Returns the first match in list order. Callers take a role of NoRole in the result to mean
    // not found.
    for (const AccessibleNode &n : nodes) {
        if (n.role == role && n.name == name)
            return n;
    }
    return AccessibleNode();
}

} // namespace

void TestEntryFile::screenReaderTree()
{
    // The dialog as AT-SPI is given it: every field, list and button named,
    // no markup said (the text box's tooltip is the filed document's).
    startIn(QStringLiteral("lecteur"), QByteArray("Contr\xC3\xB4le <b>tension</b>\n"));
    Alarmedialog d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // Makes sure the tooltip really contains markup, without which the checks on the spoken
    // descriptions would prove nothing.
    QVERIFY(d.comboBox->toolTip().contains(QLatin1String("<")));
    const QList<AccessibleNode> nodes = accessibleTree(&d);
    // Logs the whole tree, so that a failed name or role can be looked up in the test output.
    for (const QString &line : accessibleDump(nodes))
        qInfo("%s", qUtf8Printable(line));
    checkAccessibleNames(nodes);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(findNode(nodes, QAccessible::EditableText, QStringLiteral("Nom du patient")).role
            != QAccessible::NoRole);
    QVERIFY(findNode(nodes, QAccessible::Table, QStringLiteral("Patients")).role
            != QAccessible::NoRole);
    // The editable box says its text as its name; its field is named, and
    // both describe it in words, not in the tooltip's markup.
    const AccessibleNode text = findNode(nodes, QAccessible::EditableText,
                                         QStringLiteral("Texte de l'alerte"));
    QCOMPARE(text.role, QAccessible::EditableText);
    QVERIFY(text.description.startsWith(QStringLiteral("Un texte prédéfini")));
    for (const AccessibleNode &n : nodes) {
        if (n.role == QAccessible::ComboBox)
            QVERIFY2(n.description.startsWith(QStringLiteral("Un texte prédéfini")),
                     qPrintable(n.description));
    }
    // The names contain accents and are plain char strings, so they are decoded with fromUtf8()
    // before being compared; the undecoded one serves as the failure message.
    for (const char *arrow : {"Mois précédent", "Mois suivant"}) {
        bool found = false;
        for (const AccessibleNode &n : nodes)
            found = found || n.name == QString::fromUtf8(arrow);
        QVERIFY2(found, arrow);
    }
    // Either role name is accepted for this button; the check fails only if neither finds it.
    QVERIFY(findNode(nodes, QAccessible::Button, QStringLiteral("Échéance dans un mois")).role
                != QAccessible::NoRole
            || findNode(nodes, QAccessible::PushButton, QStringLiteral("Échéance dans un mois")).role
                   != QAccessible::NoRole);
}

// Supplies main() with a QApplication, which the widgets need. The .moc file has to be included
// after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestEntryFile)
#include "tst_entryfile.moc"
