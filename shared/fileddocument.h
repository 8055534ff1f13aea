// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_FILEDDOCUMENT_H
#define ALARMES_FILEDDOCUMENT_H

#include <QString>
#include <QtGlobal>

// The form in which an alarm text is filed into a patient's record: a small
// one-paragraph rich-text document in 20-point Arial. Kept here, free of any
// window, so that the program that files alarms and the one that shows a
// preview of them write the same document.
namespace FiledDocument {

// The stored form of an alarm text. Each line feed becomes "<br/>". Markup
// typed into the text (a tag, an entity) stays markup; a '<' that starts no
// markup (one not followed by a letter, '/', '!' or '?') is written "&lt;"
// and an '&' that starts no entity (a name or a number followed by ';') is
// written "&amp;", so that "TA<140/90" or "R&D" read in the record as typed.
// Nothing else changes: carriage returns stay, nothing is trimmed.
QString document(const QString &text);

// Bytes that the request filing one alarm takes beyond its document sent
// as a literal (two hexadecimal digits a byte): its statements, the patient
// identifier (30 characters at most) twice, the date.
const qint64 RequestOverhead = 4096;

// Whether the server can take the record entry of this text: the request
// that files it stays within the server's max_allowed_packet (in bytes;
// 0 or less when unknown counts as fitting).
bool fits(const QString &text, qint64 maxAllowedPacket);

} // namespace FiledDocument

#endif
