// SPDX-License-Identifier: GPL-3.0-or-later

#include "bench/textbench.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <limits>
#include <memory>

#include "alarmentry/alarmedialog.h"

namespace {

// Times the entry dialog against the size of its texts: opening it with an ordinary and a huge
// alertes.ini, then typing into a short and a long text. The same long text in a bare QLineEdit
// shows how much of a keystroke is the widget's own cost. measure() runs it all in a temporary
// directory, and the opening runs change the process's current directory, then restore it.
const int Opens = 3;
const int Keystrokes = 30;

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The second pass handles events that delivering the posted ones has queued.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// The dialog from "travail", with alertes.ini beside it in the parent.
double openWith(const QTemporaryDir &dir, const QByteArray &texts)
{
    QFile file(dir.path() + QStringLiteral("/alertes.ini"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(texts) != texts.size())
        qFatal("alertes.ini");
    file.close();
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path() + QStringLiteral("/travail"));
    double best = 0;
    for (int i = 0; i < Opens; ++i) {
        QElapsedTimer t;
        t.start();
        auto window = std::make_unique<Alarmedialog>();
        window->show();
        // Until the preview of the first text shows.
        while (window->filedPreview->toPlainText().isEmpty() && t.elapsed() < 120000)
            settle();
        settle();
        const double ms = msSince(t);
        // The first run sets the minimum, as the initial 0 would beat any real time.
        best = i == 0 ? ms : qMin(best, ms);
    }
    QDir::setCurrent(before);
    return best;
}

QVector<double> typeInto(QLineEdit *edit)
{
    edit->setFocus();
    // Puts the cursor at the end without selecting, so each key appends and replaces nothing.
    edit->end(false);
    QVector<double> keys;
    for (int i = 0; i < Keystrokes; ++i) {
        QElapsedTimer t;
        t.start();
        QTest::keyClick(edit, 'a');
        settle();
        keys << msSince(t);
    }
    return keys;
}

QVector<double> typeIntoDialog(const QString &text)
{
    auto window = std::make_unique<Alarmedialog>();
    window->show();
    window->comboBox->setEditText(text);
    // Lets work started by setting the text finish before the first timed key.
    QTest::qWait(400);
    return typeInto(window->comboBox->lineEdit());
}

QVector<double> typeIntoBareLineEdit(const QString &text)
{
    QLineEdit edit;
    // The default limit of 32767 characters would cut the long text short.
    edit.setMaxLength(std::numeric_limits<int>::max());
    edit.resize(226, 24);
    edit.show();
    edit.setText(text);
    QTest::qWait(400);
    return typeInto(&edit);
}

} // namespace

namespace TextBench {

TextFigures measure(int hugeCharacters, int longCharacters)
{
    TextFigures f;
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir(dir.path()).mkdir(QStringLiteral("travail")))
        qFatal("dossier temporaire");
    f.openOrdinaryMs = openWith(dir, "Contrôle tension\nRésultats de la prise de sang\nRappel "
                                     "vaccin DTP\nRenouvellement d'ordonnance\n");
    f.hugeCharacters = hugeCharacters;
    f.openHugeMs = openWith(dir, QByteArray(hugeCharacters, 'x') + "\nContrôle tension\n");
    f.longCharacters = longCharacters;
    // Four characters a word, so the length rounds down to a multiple of 4: 10 gives 8.
    const QString longText = QStringLiteral("mot ").repeated(longCharacters / 4);
    f.keyShortMs = typeIntoDialog(QString(100, QLatin1Char('m')));
    f.keyLongMs = typeIntoDialog(longText);
    f.keyBareMs = typeIntoBareLineEdit(longText);
    return f;
}

} // namespace TextBench
