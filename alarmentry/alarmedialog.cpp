#include "alarmedialog.h"

Alarmedialog::Alarmedialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Alarme"));
}
