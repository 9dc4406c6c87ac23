#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

// What a message box showed, caught while its modal loop runs and closed with
// its "OK" button.
struct SeenMessageBox
{
    bool seen = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    QVariant helpContext;
};

// Runs `show`, which opens a modal message box, and returns what the box held.
inline SeenMessageBox catchMessageBox(const std::function<void()> &show)
{
    SeenMessageBox seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        seen.seen = true;
        seen.icon = box->icon();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.buttons = box->standardButtons();
        seen.helpContext = box->property("helpContext");
        box->button(QMessageBox::Ok)->click();
    });
    poll.start();
    show();
    return seen;
}
