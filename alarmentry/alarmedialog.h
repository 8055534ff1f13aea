#ifndef ALARMES_ALARMEDIALOG_H
#define ALARMES_ALARMEDIALOG_H

#include <QDialog>

// The alarm entry dialog.
class Alarmedialog : public QDialog
{
    Q_OBJECT

public:
    explicit Alarmedialog(QWidget *parent = nullptr);
};

#endif
