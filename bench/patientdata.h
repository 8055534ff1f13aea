// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_BENCH_PATIENTDATA_H
#define ALARMES_BENCH_PATIENTDATA_H

#include <QString>
#include <QStringList>

class CClient;

// Generates a patient index whose family names follow a French
// distribution: a few very common names (Martin, Bernard, Durand...), a
// long tail of rarer ones, particles ("Le ", "D'", "Du "), hyphenated
// names, and initials in the proportions of French surnames. The same seed
// gives the same rows.
namespace PatientData {

// Creates the host tables of the development schema in the client's
// current database.
void createHostTables(CClient &client, const QString &schemaFile);

// Creates the host tables in the current database of the client (from the
// development schema) and fills IndexNomPrenom with `count` patients,
// indexed on FchGnrl_NomDos as a host's table is. Returns the seconds spent.
double fill(CClient &client, const QString &schemaFile, int count, quint64 seed);

// Creates, in the client's current database, the patient index of
// `apartSchemaFile` (sorted on another column than the searched one), with
// the patients of the index in database `from`: the family name as written
// sorted on, the same in capitals searched. Returns the seconds spent.
double fillSortedApart(CClient &client, const QString &apartSchemaFile, const QString &from);

// The index an administrator may add to such a table, the searched column
// with the sort column (true), or none (false).
void setAdvisedIndex(CClient &client, bool present);

} // namespace PatientData

#endif
