// SPDX-License-Identifier: GPL-3.0-or-later

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "alarmentry/alarmedialog.h"
#include "alarmreader/filing.h"
#include "alarmreader/lecturedialog.h"
#include "shared/alarmtable.h"
#include "shared/boxes.h"
#include "shared/connection.h"
#include "shared/logging.h"
#include "shared/session.h"
#include "tests/support/boxcatcher.h"
#include "tests/support/logcatcher.h"
#include "tests/support/patientpick.h"
#include "tests/support/testdb.h"
#include "tests/support/testserver.h"

namespace {

// The program ends: its session goes, and with it whatever it left open.
void endProgramSession()
{
    TestDb::program().close();
}

QStringList titles(const BoxCatcher &boxes)
{
    QStringList t;
    for (const BoxCatcher::Box &b : boxes.boxes)
        t << b.title;
    return t;
}

// A loopback port where the kernel accepts connections and nothing ever
// answers: a hung server, a half-open link.
class SilentListener
{
public:
    SilentListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t size = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0
            || ::listen(fd, 16) != 0
            || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            qFatal("silent listener: no socket");
        portNumber = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd); }
    int port() const { return portNumber; }

private:
    int fd = -1;
    int portNumber = 0;
};

} // namespace

// What every session of the programs sets when it opens, tried on a server
// whose defaults work against it: autocommit off, a commit that closes the
// session (completion_type RELEASE), no strict mode, MyISAM as the default
// engine. And a server that never answers: every action ends,
// with its own box, within the driver's timeouts.
class TestSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void autocommitOffServer();
    void filingWhereCommitReleases_data();
    void filingWhereCommitReleases();
    void valueTheColumnCannotHold_data();
    void valueTheColumnCannotHold();
    void readerEditTheColumnCannotHold();
    void silentServerAtStart();
    void hungServerWithDefaultTimeouts();
    void hungServerEveryAction();

private:
    // A fresh database; `charset` is its default character set, which
    // Alarmes' Alarm_IDDos takes. Alarmes is in `engine`.
    void freshDatabase(const QString &charset, const QString &engine);

    TestServer server{QStringLiteral("session")};
};

void TestSession::initTestCase()
{
    TESTDB_SKIP_WITHOUT_SERVER();
    QVERIFY(server.start(
        {QStringLiteral("--autocommit=0"), QStringLiteral("--completion-type=RELEASE"),
         QStringLiteral("--sql-mode="), QStringLiteral("--default-storage-engine=MyISAM")}));
    server.useForTestDb();
}

void TestSession::cleanupTestCase()
{
    server.stop();
}

void TestSession::cleanup()
{
    // A failed case must not leave the server stopped for the next one.
    server.resume();
}

void TestSession::freshDatabase(const QString &charset, const QString &engine)
{
    const QString name = TestDb::createDatabase(QStringLiteral("session"), false);
    // The fixture's own statements take effect as they run.
    TestDb::exec(QStringLiteral("SET autocommit = 1"));
    TestDb::exec(QStringLiteral("ALTER DATABASE `%1` CHARACTER SET %2").arg(name, charset));
    TestDb::exec(QLatin1String(AlarmTable::createStatement()));
    TestDb::exec(QStringLiteral("ALTER TABLE Alarmes ENGINE = %1").arg(engine));
}

void TestSession::autocommitOffServer()
{
    freshDatabase(QStringLiteral("utf8mb4"), QStringLiteral("InnoDB"));
    TestDb::insertPatient(QStringLiteral("P1"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    TestDb::insertAlarm(QStringLiteral("à effacer"), TestDb::day(-1), QStringLiteral("Martin"),
                        QStringLiteral("Léa"), QStringLiteral("P2"));
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT @@GLOBAL.autocommit")).toInt(), 0);

    // A save shown as done stays done once the program has ended.
    QVERIFY(TestDb::openProgram());
    {
        BoxCatcher boxes;
        Alarmedialog dialog;
        QVERIFY(pickPatient(dialog, QStringLiteral("Dur"), QStringLiteral("P1")));
        dialog.comboBox->setEditText(QStringLiteral("gardée"));
        dialog.pushButton->click();
        QCoreApplication::processEvents();
        QVERIFY2(boxes.boxes.isEmpty(), qPrintable(titles(boxes).join(QLatin1Char(','))));
    }
    endProgramSession();
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("TextAlarme = 'gardée'")), 1);

    // So does a deletion, on a session opened again meanwhile.
    QVERIFY(TestDb::openProgram());
    {
        BoxCatcher boxes(QMessageBox::Yes);
        Lecturalarme reader;
        const int row = reader.patientIds().indexOf(QStringLiteral("P2"));
        QVERIFY(row >= 0);
        reader.tableView->setCurrentIndex(reader.model->index(row, AlarmTable::TextAlarme));
        reader.tableView->selectRow(row);
        reader.effacer();
        QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = 'P2'")), 0);
    }
    endProgramSession();
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_IDDos = 'P2'")), 0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
}

void TestSession::filingWhereCommitReleases_data()
{
    QTest::addColumn<QString>("recordEngine");
    // In requests of many alarms, and alarm by alarm.
    QTest::newRow("InnoDB record tables") << QStringLiteral("InnoDB");
    QTest::newRow("MyISAM record tables") << QStringLiteral("MyISAM");
}

// A commit that closed the session filed one alarm per "fermer" and
// counted the alarms never sent as maybe filed.
void TestSession::filingWhereCommitReleases()
{
    QFETCH(QString, recordEngine);
    freshDatabase(QStringLiteral("utf8mb4"), QStringLiteral("InnoDB"));
    for (const char *table : {"RubriquesBlobs", "RubriquesHead"})
        TestDb::exec(
            QStringLiteral("ALTER TABLE %1 ENGINE = %2").arg(QLatin1String(table), recordEngine));
    const int alarms = 2 * Filing::AlarmsPerRequest + 17;
    QVERIFY(TestDb::insertDueAlarms(alarms, 40, 3));
    QVERIFY(TestDb::openProgram());

    const Filing::Summary summary = Filing().fileDue();
    endProgramSession();
    QVERIFY2(summary.complete(), qPrintable(summary.firstError.text()));
    QCOMPARE(summary.filed, alarms);
    QCOMPARE(summary.maybeFiled, 0);
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes"), QStringLiteral("Alarm_valid = 1")), alarms);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesBlobs")), alarms);
    QCOMPARE(TestDb::count(QStringLiteral("RubriquesHead")), alarms);
}

void TestSession::valueTheColumnCannotHold_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("familyName");
    QTest::addColumn<bool>("stored");

    for (const QString &engine : {QStringLiteral("MyISAM"), QStringLiteral("InnoDB")}) {
        const QByteArray e = engine.toLatin1();
        QTest::newRow(e + ": identifier outside latin1")
            << engine << QStringLiteral("DOS-Ł1") << QStringLiteral("Durand") << false;
        QTest::newRow(e + ": identifier in latin1, accented")
            << engine << QStringLiteral("DOS-é1") << QStringLiteral("Durand") << true;
        // The names are display copies, kept on their first 50 characters.
        QTest::newRow(e + ": name longer than its column")
            << engine << QStringLiteral("DOS-2")
            << QStringLiteral("Durand-De-La-Grande-Maison-Aux-Volets-Verts-Du-Bout-Du-Chemin")
            << true;
    }
}

// A latin1 Alarm_IDDos (the host database's default character set) cannot
// hold 'Ł': the save is refused with its box and nothing is stored, instead
// of 'DOS-?1', the file of a patient who does not exist.
void TestSession::valueTheColumnCannotHold()
{
    QFETCH(QString, engine);
    QFETCH(QString, id);
    QFETCH(QString, familyName);
    QFETCH(bool, stored);
    freshDatabase(QStringLiteral("latin1"), engine);
    QCOMPARE(TestDb::scalar(
                 QStringLiteral("SELECT CHARACTER_SET_NAME FROM information_schema.COLUMNS "
                                "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = "
                                "'Alarmes' AND COLUMN_NAME = 'Alarm_IDDos'"))
                 .toString(),
             QStringLiteral("latin1"));
    TestDb::insertPatient(id, familyName, QStringLiteral("Paul"));
    QVERIFY(TestDb::openProgram());

    BoxCatcher boxes;
    Alarmedialog dialog;
    QVERIFY(pickPatient(dialog, QStringLiteral("Dur"), id));
    dialog.comboBox->setEditText(QStringLiteral("contrôle"));
    LogCatcher log(lcEntry());
    dialog.pushButton->click();
    if (!stored)
        QVERIFY(!log.messages().isEmpty());
    QCoreApplication::processEvents();
    endProgramSession();

    if (!stored) {
        QCOMPARE(titles(boxes), QStringList{QStringLiteral("Alarme non enregistrée")});
        QVERIFY2(boxes.boxes.first().text.contains(QStringLiteral("Un caractère ne peut pas être "
                                                                  "enregistré")),
                 qPrintable(boxes.boxes.first().text));
        QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 0);
        // The text stays for another try.
        QCOMPARE(dialog.comboBox->currentText(), QStringLiteral("contrôle"));
        return;
    }
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(titles(boxes).join(QLatin1Char(','))));
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT Alarm_IDDos FROM Alarmes")).toString(), id);
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT Nom FROM Alarmes")).toString(),
             familyName.left(AlarmTable::NomLength));
}

// The reader's in-place edits on the same lenient server, MyISAM table: a
// name longer than its column is refused with the edit's box, not cut.
void TestSession::readerEditTheColumnCannotHold()
{
    freshDatabase(QStringLiteral("latin1"), QStringLiteral("MyISAM"));
    const qlonglong id = TestDb::insertAlarm(QStringLiteral("un"), TestDb::day(0),
                                             QStringLiteral("Nom"), QStringLiteral("P"),
                                             QStringLiteral("ID"));
    QVERIFY(TestDb::openProgram());
    Lecturalarme reader;
    BoxCatcher boxes;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".*")));
    QVERIFY(reader.model->setData(reader.model->index(0, AlarmTable::Nom),
                                  QString(AlarmTable::NomLength + 1, QLatin1Char('x'))));
    QVERIFY(!reader.model->submit());
    QCOMPARE(titles(boxes), QStringList{QStringLiteral("Modification refusée")});
    QCOMPARE(TestDb::scalar(QStringLiteral("SELECT Nom FROM Alarmes WHERE ID_Primkey = ?"), {id})
                 .toString(),
             QStringLiteral("Nom"));
}

// With the settings as shipped (no timeout in them), a server that accepts
// the connection and says nothing ends the start-up with the open failure
// box, after the default connect timeout.
void TestSession::silentServerAtStart()
{
    SilentListener silent;
    ConnectionSettings s = TestDb::settings();
    s.port = silent.port();
    s.connectOptions.clear();
    BoxCatcher boxes;
    LogCatcher log(lcCore());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!CreateConnection(s));
    QVERIFY(!log.messages().isEmpty());
    const qint64 waited = clock.elapsed();
    qInfo("serveur muet au démarrage : message après %lld ms", waited);
    QCOMPARE(titles(boxes), QStringList{QStringLiteral("Erreur ouverture de base")});
    // The reader's window still opens, at once, on the unopened connection.
    clock.restart();
    Lecturalarme reader;
    QCOMPARE(reader.model->rowCount(), 0);
    qInfo("fenêtre du lecteur ouverte %lld ms après", clock.elapsed());
}

// The same defaults while a session is open: the server stops answering
// (SIGSTOP). The action's liveness check gives up after the read timeout and
// the new connection after the connect timeout.
void TestSession::hungServerWithDefaultTimeouts()
{
    freshDatabase(QStringLiteral("utf8mb4"), QStringLiteral("InnoDB"));
    QVERIFY(TestDb::openProgram());
    QVERIFY(server.pause());
    QElapsedTimer clock;
    clock.start();
    const DbResult<void> hung = Session::program().ensure();
    const qint64 waited = clock.elapsed();
    QVERIFY(server.resume());
    QVERIFY(!hung);
    qInfo("serveur figé, délais par défaut : échec signalé après %lld ms (%s)", waited,
          qUtf8Printable(hung.error().text()));
    const DbResult<void> again = Session::program().ensure();
    QVERIFY2(again.ok(), qPrintable(again.error().text()));
}

// Each action of both programs, on a server that has stopped answering, with
// short timeouts in connectOptions: each ends, with its own box.
void TestSession::hungServerEveryAction()
{
    freshDatabase(QStringLiteral("utf8mb4"), QStringLiteral("InnoDB"));
    TestDb::insertPatient(QStringLiteral("P1"), QStringLiteral("Durand"), QStringLiteral("Paul"));
    TestDb::insertAlarm(QStringLiteral("échue"), TestDb::day(-1), QStringLiteral("Durand"),
                        QStringLiteral("Paul"), QStringLiteral("P1"));
    ConnectionSettings s = TestDb::settings();
    s.connectOptions = QStringLiteral(
        "MYSQL_OPT_CONNECT_TIMEOUT=1;MYSQL_OPT_READ_TIMEOUT=1;MYSQL_OPT_WRITE_TIMEOUT=1");
    QVERIFY(CreateConnection(s));

    Alarmedialog entry;
    QVERIFY(pickPatient(entry, QStringLiteral("Dur"), QStringLiteral("P1")));
    entry.comboBox->setEditText(QStringLiteral("pendant la panne"));
    Lecturalarme reader;
    QCOMPARE(reader.patientIds(), QList<QString>{QStringLiteral("P1")});
    reader.tableView->selectRow(0);

    const QList<QPair<QString, std::function<void()>>> actions = {
        {QStringLiteral("Alarme non enregistrée"), [&] { entry.pushButton->click(); }},
        {QStringLiteral("Recherche impossible"),
         [&] { entry.lineEdit->setText(QStringLiteral("Du")); }},
        {QStringLiteral("Suppression impossible"), [&] { reader.effacer(); }},
        {QStringLiteral("Lecture impossible"), [&] { reader.bouger(); }},
        {QStringLiteral("Classement incomplet"), [&] { reader.enregistrer(); }},
    };
    QVERIFY(server.pause());
    for (const auto &action : actions) {
        // A question (delete?) is answered yes, so that the action goes on
        // to the server.
        BoxCatcher boxes(QMessageBox::Yes);
        QElapsedTimer clock;
        clock.start();
        action.second();
        QCoreApplication::processEvents();
        qInfo("serveur figé : « %s » après %lld ms", qUtf8Printable(action.first), clock.elapsed());
        QVERIFY2(titles(boxes).contains(action.first),
                 qPrintable(titles(boxes).join(QLatin1Char(','))));
    }
    QVERIFY(server.resume());
    QCOMPARE(TestDb::count(QStringLiteral("Alarmes")), 1);
}

QTEST_MAIN(TestSession)
#include "tst_session.moc"
