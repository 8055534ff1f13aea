// SPDX-License-Identifier: GPL-3.0-or-later

#include "alarmreader/alarmprint.h"

#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSize>
#include <QStringList>
#include <QTextDocument>

#include <memory>

#include "alarmreader/alarmlist.h"
#include "alarmreader/alarmlistmodel.h"
#include "shared/scaling.h"

namespace {

QString cell(const QString &text)
{
    // The texts are shown as typed: escaped, with their line breaks.
    QString html = text.toHtmlEscaped();
    // Escaping has to come first: in the other order, the tags added here would be escaped too and
    // printed as text. For example, "a<b", a line break, then "c" becomes "a&lt;b<br/>c".
    html.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return html;
}

} // namespace

namespace AlarmPrint {

// Builds the list as one HTML string from the rows the model holds at the time of the call. The
// day goes into the heading only: it neither selects rows nor decides which ones are late.
QTextDocument *document(const AlarmListModel &model, const QDate &day)
{
    const QLocale locale;
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h2>Alarmes échues au %1</h2>")
                .arg(cell(locale.toString(day, QLocale::LongFormat)));
    const int rows = model.rowCount();
    const QString listed = rows == 0   ? QStringLiteral("Aucune alarme listée")
                           : rows == 1 ? QStringLiteral("1 alarme listée")
                                       : QStringLiteral("%1 alarmes listées").arg(rows);
    html +=
        QStringLiteral("<p>%1, %2.</p>").arg(listed, AlarmList::unfiledText(model.unfiledCount()));
    // The headings sit in a thead so that Qt can repeat them on each page when the table runs over
    // several.
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" width=\"100%\">"
                           "<thead><tr><th align=\"left\">Patient</th>"
                           "<th align=\"left\">Échéance</th><th align=\"left\">Texte</th>"
                           "<th align=\"left\">Classée</th></tr></thead><tbody>");
    for (int row = 0; row < rows; ++row) {
        auto at = [&](int column) { return model.data(model.index(row, column)); };
        const QDate due = at(AlarmTable::Alarm_Date).toDate();
        const bool late = model.isLate(row);
        // Both tags stay empty for a row that is not late, so one template serves both cases.
        const QString open = late ? QStringLiteral("<b>") : QString();
        const QString close = late ? QStringLiteral("</b>") : QString();
        // The six values go in through a single arg() call, which replaces the markers in one
        // pass: a "%1" typed in an alarm's text stays as typed, where chained calls would fill it
        // in. A row without a valid due day gets an empty cell.
        html += QStringLiteral("<tr><td>%1%2%3</td><td>%1%4%3</td><td>%1%5%3</td><td>%6</td></tr>")
                    .arg(open, cell(model.patientInWords(row)), close,
                         due.isValid() ? cell(locale.toString(due, QLocale::ShortFormat))
                                       : QString(),
                         cell(at(AlarmTable::TextAlarme).toString()),
                         model.isFiled(row) ? QStringLiteral("oui") : QStringLiteral("non"));
    }
    html += QStringLiteral("</tbody></table></body></html>");

    auto *doc = new QTextDocument;
    doc->setHtml(html);
    return doc;
}

QString docName(const QDate &day)
{
    // The year comes first, whatever the locale: names sort by day and hold no slash, which a file
    // name cannot contain.
    return QStringLiteral("Alarmes échues %1").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

void showPreview(QWidget *parent, const AlarmListModel &model)
{
    // Declared before the preview, like the printer, so that both outlive the dialog that uses
    // them.
    std::unique_ptr<QTextDocument> doc(document(model, QDate::currentDate()));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // The name of the job, and of the PDF file the print dialog offers: with
    // the day, so that one day's list does not replace the last one's.
    printer.setDocName(docName(QDate::currentDate()));
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(QStringLiteral("Aperçu avant impression : alarmes échues"));
    preview.resize(Scaling::scaled(QSize(900, 700), &preview));
    // The signal comes each time the preview needs its pages, for instance after a change of page
    // layout. The same document is laid out again, without another look at the model.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&doc](QPrinter *target) { doc->print(target); });
    preview.exec();
}

} // namespace AlarmPrint
