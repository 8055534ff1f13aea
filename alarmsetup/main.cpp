#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "alarmtable.h"
#include "connection.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    CreateConnection();
    QSqlQuery query{QSqlDatabase()};
    query.exec(QLatin1String(AlarmTable::CreateStatement));
    return 1;
}
