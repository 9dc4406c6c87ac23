#include "copiermessageboxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

QMessageBox::Icon boxIcon(CopierIcon icon)
{
    switch (icon) {
    case CopierIcon::Exclamation:
        return QMessageBox::Warning;
    case CopierIcon::Error:
        return QMessageBox::Critical;
    case CopierIcon::Information:
        return QMessageBox::Information;
    case CopierIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QWidget *boxParent()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

} // namespace

void CopierMessageBoxes::beep(CopierBeep)
{
    // One system sound here for the default, exclamation and error sounds.
    QApplication::beep();
}

CopierAnswer CopierMessageBoxes::messageBox(const QString &text, CopierIcon icon, CopierButtons buttons)
{
    const QMessageBox::StandardButtons shown =
        buttons == CopierButtons::RetryCancel ? QMessageBox::Retry | QMessageBox::Cancel : QMessageBox::Ok;
    QMessageBox box(boxIcon(icon), QString(), text, shown, boxParent());
    // Texts name ports, devices and files: never markup.
    box.setTextFormat(Qt::PlainText);
    const int answer = box.exec();
    if (answer == QMessageBox::Retry)
        return CopierAnswer::Retry;
    if (answer == QMessageBox::Ok)
        return CopierAnswer::Ok;
    return CopierAnswer::Cancel;
}

void CopierMessageBoxes::showMessage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, boxParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
