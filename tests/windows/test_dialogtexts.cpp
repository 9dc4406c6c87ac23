// The register's fixed-size dialogs at their design size: every caption,
// choice and button shows its whole text (none is cut at an edge).
#include <QtTest>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "edycjazapisu.h"
#include "fbdataset.h"
#include "programlocale.h"
#include "ustawfiltr.h"
#include "wybierzrodzajrap.h"

namespace {

// The texts of the window's visible labels, buttons and group titles that
// need more room than they have. A push button and a group's title are
// measured by their text alone (a button's size hint asks for a minimum
// width beyond its text; a title goes beside the frame's corner).
QStringList cutTexts(QWidget *window)
{
    QStringList cut;
    for (QLabel *l : window->findChildren<QLabel *>())
        if (l->isVisible() && !l->text().isEmpty() && !l->wordWrap() && l->sizeHint().width() > l->width())
            cut << l->text();
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || b->text().isEmpty())
            continue;
        const bool push = qobject_cast<QPushButton *>(b);
        const int needed = push ? b->fontMetrics().horizontalAdvance(b->text()) + 8 : b->sizeHint().width();
        if (needed > b->width())
            cut << b->text();
    }
    for (QGroupBox *g : window->findChildren<QGroupBox *>())
        if (g->isVisible() && g->fontMetrics().horizontalAdvance(g->title()) + 12 > g->width())
            cut << g->title();
    return cut;
}

} // namespace

class DialogTextsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { useProgramLocale(); }

    void reportKind()
    {
        TfrmWybierzRodzajRap dialog;
        checkAtDesignSize(dialog, QSize(239, 167));
    }

    void filter()
    {
        TfrmUstawFiltr dialog;
        checkAtDesignSize(dialog, QSize(316, 298));
    }

    void record()
    {
        fb::Database db;
        fb::Transaction tr(db);
        fb::Dataset dataset(db, tr);
        TfrmEdycjaZapisu dialog(dataset);
        checkAtDesignSize(dialog, QSize(460, 352));
    }

private:
    static void checkAtDesignSize(QWidget &dialog, const QSize &size)
    {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), size);
        const QStringList cut = cutTexts(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(" | "))));
    }
};

QTEST_MAIN(DialogTextsTest)
#include "test_dialogtexts.moc"
