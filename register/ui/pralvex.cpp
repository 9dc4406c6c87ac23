#include "pralvex.h"

#include "dbedit.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>

namespace {

void showBox(QMessageBox::Icon icon, const QString &title, const QString &text, int helpContext, QWidget *parent)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    if (helpContext > 0) {
        box.addButton(QMessageBox::Help);
        box.setProperty("helpContext", helpContext);
    }
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

// Moves the focus in tab order from the focused widget, as a Tab or Shift+Tab
// would.
void moveFocus(bool next)
{
    struct FocusMover : QWidget
    {
        using QWidget::focusNextPrevChild;
    };
    QWidget *focused = QApplication::focusWidget();
    if (!focused)
        return;
    bool (QWidget::*focusNextPrevChild)(bool) = &FocusMover::focusNextPrevChild;
    (focused->*focusNextPrevChild)(next);
}

} // namespace

void PokazBlad(const QString &text, int helpContext, QWidget *parent)
{
    showBox(QMessageBox::Critical, QStringLiteral("Error"), text, helpContext, parent);
}

void PokazOstrzezenie(const QString &text, int helpContext, QWidget *parent)
{
    showBox(QMessageBox::Warning, QStringLiteral("Warning"), text, helpContext, parent);
}

QString programTitle()
{
    return programTitle(QCoreApplication::applicationFilePath());
}

QString programTitle(const QString &executablePath)
{
    const QString name = QFileInfo(executablePath).completeBaseName();
    return name.left(1) + name.mid(1).toLower();
}

void showPlainMessage(const QString &text, QWidget *parent)
{
    QMessageBox box(QMessageBox::NoIcon, programTitle(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ObsluzKlawisz(int &key)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        moveFocus(true);
        key = 0;
        break;
    case Qt::Key_Up:
        moveFocus(false);
        key = 0;
        break;
    default:
        break;
    }
}

void setInfoBackground(QWidget *edit)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::ToolTipBase));
    edit->setPalette(palette);
}

void KolorujPolaEdycji(QWidget *window)
{
    const auto widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (w->metaObject() == &TDBEdit::staticMetaObject)
            setInfoBackground(w);
    }
}
