// A Qt host of the key copier that follows only the plain C header
// tockletinfo.h and links nothing of the project's: it loads libTocklet.so
// by name, runs one call of its copy entry (answering the copier's boxes and
// closing its window from a timer of its own), unloads the library before
// its event loop runs, and then waits for message 1025 on its window.
//
// Usage: tocklet_unloadhost <dump folder> <slot 2 text> <wait in ms>
// Prints "unloaded" when libTocklet.so is gone from the process after the
// call ("still-loaded" otherwise), then "message <first> <second>" when the
// message arrives. Exit 0 when it arrived, 2 when none came within the wait,
// 1 when the library or its entry could not be used.
#include "tockletinfo.h"

#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <cstdio>

#include <dlfcn.h>

namespace {

class HostWindow : public QWidget
{
protected:
    bool event(QEvent *event) override
    {
        if (event->type() != TOCKLET_MESSAGE_TYPE)
            return QWidget::event(event);
        // The parameters wait on this window, oldest message first.
        QVariantList queue = property(TOCKLET_MESSAGE_PROPERTY).toList();
        if (queue.isEmpty()) {
            std::printf("message without parameters\n");
        } else {
            const QVariantList message = queue.takeFirst().toList();
            setProperty(TOCKLET_MESSAGE_PROPERTY, queue.isEmpty() ? QVariant() : QVariant(queue));
            std::printf("message %lld %lld\n", message.value(0).toLongLong(), message.value(1).toLongLong());
        }
        std::fflush(stdout);
        QCoreApplication::exit(0);
        return true;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 4)
        return 1;
    HostWindow window;
    window.resize(240, 120);
    window.show();

    QStringList hostSlots(30);
    hostSlots[TOCKLET_SLOT_DUMP_FOLDER] = QString::fromLocal8Bit(argv[1]);
    hostSlots[TOCKLET_SLOT_WINDOW] = QString::number(qint64(window.winId()));
    hostSlots[TOCKLET_SLOT_POSTED_NUMBER] = QString::fromLocal8Bit(argv[2]);

    // The user: every box answered with its default button, the copier's
    // window closed by its close box.
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&window] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w == &window || !w->isVisible())
                continue;
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                QAbstractButton *button = box->defaultButton();
                if (!button && !box->buttons().isEmpty())
                    button = box->buttons().constFirst();
                if (button)
                    button->click();
                return;
            }
            if (w->objectName() == QLatin1String("TkGenForm"))
                w->close();
        }
    });
    user.start();

    void *library = dlopen("libTocklet.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<TockletCopyFunction>(dlsym(library, TOCKLET_COPY_ENTRY));
    if (!entry) {
        std::fprintf(stderr, "no entry %s\n", TOCKLET_COPY_ENTRY);
        return 1;
    }
    QStringList *list = &hostSlots;
    if (entry(&list) != 0)
        return 1;
    user.stop();
    dlclose(library);
    void *still = dlopen("libTocklet.so", RTLD_NOW | RTLD_NOLOAD);
    if (still)
        dlclose(still);
    std::printf("%s\n", still ? "still-loaded" : "unloaded");
    std::fflush(stdout);

    QTimer::singleShot(QByteArray(argv[3]).toInt(), [] { QCoreApplication::exit(2); });
    return app.exec();
}
