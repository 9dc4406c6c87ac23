#include "messageboxes.h"

#include "pralvex.h"

#include <QMessageBox>

void showApplicationError(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::Critical, programTitle(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool askYesNo(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Pytanie"), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}
