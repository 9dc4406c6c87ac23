#include <QtTest>

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleFactory>
#include <QTableView>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>

#include "about.h"
#include "fakelist.h"
#include "fakeopener.h"
#include "mainwindow.h"
#include "messageboxes.h"
#include "modal.h"
#include "pralvex.h"
#include "programsettings.h"
#include "tankowaniagrid.h"

namespace {

// The texts of a menu or tool bar in order, "-" for a separator.
QStringList texts(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

bool isRed(QRgb p)
{
    return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80;
}

bool isDark(QRgb p)
{
    return qRed(p) + qGreen(p) + qBlue(p) < 150;
}

bool isNearWhite(QRgb p)
{
    return qRed(p) > 220 && qGreen(p) > 220 && qBlue(p) > 220;
}

int countIn(const QImage &image, const QRect &area, bool (*test)(QRgb))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(image.pixel(x, y));
    return n;
}

QColor infoBk()
{
    return QGuiApplication::palette().color(QPalette::ToolTipBase);
}

const QList<FakeRow> kRows = {
    {11, QStringLiteral("I"), QStringLiteral("WA 1234"), 5000},
    {12, QStringLiteral("K"), QStringLiteral("KR 777"), 1200},
    {13, QStringLiteral("*"), QStringLiteral("GD 42"), 9000},
    {14, QStringLiteral("X"), QStringLiteral("PO 5"), 3000},
};

// A shown main window over the fake list, created as the program does.
struct ShownWindow
{
    ShownWindow()
    {
        services.setRows(kRows);
        services.first = QDateTime(QDate(2024, 3, 1), QTime(6, 0));
        services.last = QDateTime(QDate(2024, 3, 28), QTime(18, 30));
        window.FormCreate(services);
        window.show();
    }
    FakeServices services;
    TfrmMain window;
};

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        programsettings::open()->remove(QLatin1String(programsettings::SiteAddressKey));
    }

    void layout()
    {
        TfrmMain w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Kolmira"));
        QCOMPARE(w.size(), QSize(933, 572));
        QCOMPARE(w.font().pixelSize(), 11);

        QCOMPARE(texts(w.ToolBar2->actions()), QStringList{QStringLiteral("Zamknij")});
        QCOMPARE(w.ToolBar2->widgetForAction(w.acWyjscie)->size(), QSize(39, 38));
        const QStringList main = {QStringLiteral("Odczyt danych z klucza"), QStringLiteral("Odczyt danych z pliku"),
                                  QStringLiteral("-"), QStringLiteral("Koryguj zapis do Zera"),
                                  QStringLiteral("Dodaj nowy zapis"), QStringLiteral("Popraw zapis"),
                                  QStringLiteral("-"), QStringLiteral("Generuj Raport"), QStringLiteral("Filtruj dane"),
                                  QStringLiteral("-")};
        const QList<QAction *> barActions = w.ToolBar1->actions();
        QCOMPARE(texts(barActions.mid(0, 10)), main);
        QCOMPARE(barActions.size(), 11);
        QCOMPARE(w.ToolBar1->widgetForAction(barActions.last()), w.Panel3);
        QVERIFY(!w.bannerVisible());
        QCOMPARE(w.Panel3->size(), QSize(532, 43));
        QCOMPARE(w.WebBrowser1->geometry(), QRect(193, 1, 326, 41));
        QVERIFY(!w.Timer1->isActive());
        QCOMPARE(w.Timer1->interval(), 10000);
        for (QToolBar *bar : {w.ToolBar1, w.ToolBar2}) {
            QCOMPARE(bar->iconSize(), QSize(32, 32));
            for (QAction *a : bar->actions()) {
                if (a->isSeparator() || a == barActions.last())
                    continue;
                QCOMPARE(bar->widgetForAction(a)->height(), bar == w.ToolBar1 ? 43 : 38);
                QCOMPARE(bar->widgetForAction(a)->width(), 39);
            }
        }
        // Every command: its caption is its hint, no shortcut, an icon.
        for (QAction *a : {w.acOdczytKlucza, w.acCzytajPlik, w.acKorekta, w.acDodaj, w.acPopraw, w.acKasujDane,
                           w.acRaport, w.acFiltruj, w.acWyjscie}) {
            QCOMPARE(a->toolTip(), a->text());
            QCOMPARE(a->statusTip(), a->text());
            QVERIFY(a->shortcut().isEmpty());
            QCOMPARE(a->icon().pixmap(32, 32).size(), QSize(32, 32));
        }
        QCOMPARE(w.acKasujDane->text(), QStringLiteral("Usuń zapis"));
        QCOMPARE(w.acOdczytKlucza->objectName(), QStringLiteral("acOdczytKlucza"));
        QCOMPARE(w.Instrukcja1->objectName(), QStringLiteral("Instrukcja1"));
        QCOMPARE(w.Oprogramie1->objectName(), QStringLiteral("Oprogramie1"));
    }

    void menus()
    {
        TfrmMain w;
        const QList<QAction *> top = w.menuBar()->actions();
        QCOMPARE(texts(top), (QStringList{QStringLiteral("Program"), QStringLiteral("Dane"), QStringLiteral("Pomoc")}));
        QCOMPARE(top[0]->menu()->actions(), QList<QAction *>{w.acWyjscie});
        const QStringList dane = {QStringLiteral("Odczyt danych z klucza"), QStringLiteral("Odczyt danych z pliku"),
                                  QStringLiteral("-"), QStringLiteral("Koryguj zapis do Zera"),
                                  QStringLiteral("Dodaj nowy zapis"), QStringLiteral("Popraw zapis"),
                                  QStringLiteral("Usuń zapis"), QStringLiteral("-"), QStringLiteral("Generuj Raport"),
                                  QStringLiteral("-"), QStringLiteral("Filtruj dane")};
        QCOMPARE(texts(top[1]->menu()->actions()), dane);
        QCOMPARE(texts(w.PopupMenu1->actions()), dane);
        // "Generuj Raport" of the menu is the report command itself.
        QCOMPARE(top[1]->menu()->actions().at(8), w.acRaport);
        QCOMPARE(texts(top[2]->menu()->actions()),
                 (QStringList{QStringLiteral("Instrukcja obsługi"), QStringLiteral("-"), QStringLiteral("O programie")}));
        QCOMPARE(w.Grid->contextMenuPolicy(), Qt::CustomContextMenu);
    }

    void periodPanel()
    {
        TfrmMain w;
        const auto labels = w.lbOkres->parentWidget()->findChildren<QLabel *>();
        QStringList captions;
        for (QLabel *l : labels)
            if (l->font().bold()) {
                captions << l->text();
                QCOMPARE(l->font().pixelSize(), 13);
            }
        QCOMPARE(captions, (QStringList{QStringLiteral("Tankowania w okresie  od - do:"), QStringLiteral("Dystrybutor:"),
                                        QStringLiteral("  Pojazd:"), QStringLiteral("   Kierowca/Operator:")}));
        for (QLabel *value : {w.lbOkres, w.lbDystrybutor, w.lbPojazd, w.lbOperator}) {
            QVERIFY(!value->font().bold());
            QCOMPARE(value->font().pixelSize(), 13);
        }
        QCOMPARE(w.lbOkres->parentWidget()->height(), 49);
        QCOMPARE(w.Image1->size(), QSize(89, 23));
        QVERIFY(!w.Image1->pixmap().isNull());
        QVERIFY(w.URLLbl->openExternalLinks());
        QVERIFY(w.URLLbl->text().contains(QStringLiteral(">www.kalvort.example</a>")));

        Filtry f{QStringLiteral("2024-01-01  --  2024-02-01"), QStringLiteral("7"), QStringLiteral("WA 1"),
                 QStringLiteral("Nowak")};
        w.setFiltry(f);
        QCOMPARE(w.filtry(), f);
        QCOMPARE(w.lbOkres->text(), f.FiltrOkres);
        QCOMPARE(w.lbDystrybutor->text(), f.FiltrDystrybutor);
        QCOMPARE(w.lbPojazd->text(), f.FiltrPojazd);
        QCOMPARE(w.lbOperator->text(), f.FiltrOperator);

        // A value that reads as markup is shown as typed, never as markup.
        const QString markup = QStringLiteral("<b>x</b>");
        w.setFiltry(Filtry{markup, markup, markup, markup});
        for (QLabel *value : {w.lbOkres, w.lbDystrybutor, w.lbPojazd, w.lbOperator}) {
            QCOMPARE(value->textFormat(), Qt::PlainText);
            QCOMPARE(value->text(), markup);
            QVERIFY(value->sizeHint().width() >= value->fontMetrics().horizontalAdvance(markup));
        }
    }

    // Every box of the register shows its text as text: a file name or a
    // server's message holding "<" is never taken for markup.
    void boxesShowPlainText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("PokazBlad") << 0;
        QTest::newRow("PokazOstrzezenie") << 1;
        QTest::newRow("plain message") << 2;
        QTest::newRow("application error") << 3;
        QTest::newRow("question") << 4;
    }
    void boxesShowPlainText()
    {
        QFETCH(int, kind);
        const QString text = QStringLiteral("/tmp/<b>raport</b>.html");
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        ModalAnswer answer([&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            QVERIFY(box);
            format = box->textFormat();
            shown = box->text();
            box->close();
        });
        switch (kind) {
        case 0: PokazBlad(text, 0, nullptr); break;
        case 1: PokazOstrzezenie(text, 0, nullptr); break;
        case 2: showPlainMessage(text, nullptr); break;
        case 3: showApplicationError(text, nullptr); break;
        default: askYesNo(text, nullptr); break;
        }
        QVERIFY(answer.seen());
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(shown, text);
    }

    // The link shows the address set for the maker's site.
    void siteAddressIsASetting()
    {
        programsettings::open()->setValue(QLatin1String(programsettings::SiteAddressKey),
                                          QStringLiteral("https://kolmira.example/pl?a=1&b=2"));
        TfrmMain w;
        programsettings::open()->remove(QLatin1String(programsettings::SiteAddressKey));
        QVERIFY(w.URLLbl->text().contains(QStringLiteral(">https://kolmira.example/pl?a=1&amp;b=2</a>")));
        QVERIFY(w.URLLbl->text().contains(QStringLiteral("href=\"https://kolmira.example/pl?a=1&amp;b=2\"")));
    }

    void legend()
    {
        TfrmMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *panel = w.findChild<QWidget *>(QStringLiteral("ShapeImportowane"))->parentWidget();
        QCOMPARE(panel->height(), 31);
        const struct
        {
            const char *name;
            QColor colour;
            QString text;
        } swatches[] = {
            {"ShapeImportowane", infoBk(), QStringLiteral("Zapisy importowane")},
            {"ShapeKorekty", QColor(128, 128, 128), QStringLiteral("Zapisy korekty do Zera")},
            {"ShapeDopisane", QColor(255, 0, 0), QStringLiteral("Zapisy dopisane przez użytkownika")},
        };
        QStringList legendTexts;
        for (QLabel *l : panel->findChildren<QLabel *>())
            legendTexts << l->text();
        for (const auto &s : swatches) {
            QWidget *swatch = panel->findChild<QWidget *>(QLatin1String(s.name));
            QCOMPARE(swatch->size(), QSize(38, 13));
            QCOMPARE(swatch->grab().toImage().pixelColor(19, 6), s.colour);
            QVERIFY(legendTexts.contains(s.text));
        }
    }

    void grid()
    {
        ShownWindow s;
        TfrmMain &w = s.window;
        QTableView *grid = w.Grid;
        QCOMPARE(grid->model()->columnCount(), 8);
        const QStringList titles = {QStringLiteral("Ozn. dystr."),       QStringLiteral("Nr dystr."),
                                    QStringLiteral("Wskazanie liczydła"), QStringLiteral("Data i godz. tankowania"),
                                    QStringLiteral("Nr użytkownika"),    QStringLiteral("Przebieg pojazdu"),
                                    QStringLiteral("Nr rejestracyjny"),  QStringLiteral("Kierowca")};
        const QList<int> widths = {63, 74, 90, 120, 77, 93, w.GridTitles->defaultSectionSize(), 200};
        for (int c = 0; c < 8; ++c) {
            QCOMPARE(grid->model()->headerData(c, Qt::Horizontal).toString(), titles[c]);
            QCOMPARE(w.GridTitles->sectionSize(c), widths[c]);
        }
        QVERIFY(grid->verticalHeader()->isHidden());
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(w.GridTitles->height(), 30);
        QCOMPARE(grid->rowHeight(0), 17);
        QCOMPARE(grid->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(w.GridTitles->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(grid->palette().color(QPalette::Base), infoBk());

        // Each grid column shows its field of the list.
        const QAbstractItemModel *m = grid->model();
        QCOMPARE(m->rowCount(), 4);
        const QStringList row0 = {QStringLiteral("D11"), QStringLiteral("N11"), QStringLiteral("110.50"),
                                  QStringLiteral("2024-03-11 08:15"), QStringLiteral("111"), QStringLiteral("5000"),
                                  QStringLiteral("WA 1234"), QStringLiteral("Kierowca 11")};
        for (int c = 0; c < 8; ++c)
            QCOMPARE(m->index(0, c).data().toString(), row0[c]);
        QVERIFY(!(m->flags(m->index(0, 0)) & Qt::ItemIsEditable));
    }

    // The grid follows the list's changes: rows added and removed, values
    // changed (with the row's colour), the list read anew; widths stay.
    void gridFollowsTheList()
    {
        FakeServices services;
        services.setRows(kRows);
        TfrmMain w;
        w.setListModel(&services.list);
        TankowaniaGridModel *m = w.gridModel();
        QSignalSpy changed(m, &QAbstractItemModel::dataChanged);

        addRow(services.list, {20, QStringLiteral("*"), QStringLiteral("EL 1"), 10});
        QCOMPARE(m->rowCount(), 5);
        QCOMPARE(m->index(4, 6).data().toString(), QStringLiteral("EL 1"));

        for (int c = 0; c < tankowania::ColumnCount; ++c)
            services.list.item(0, c)->setData(QStringLiteral("K"), tankowania::RecordKindRole);
        QVERIFY(changed.count() > 0);
        QCOMPARE(m->index(0, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(128, 128, 128));

        services.list.removeRow(1);
        QCOMPARE(m->rowCount(), 4);
        QCOMPARE(m->rowId(1), 13);

        services.setRows({});
        QCOMPARE(m->rowCount(), 0);
        QCOMPARE(w.GridTitles->sectionSize(7), 200);
        QCOMPARE(m->columnCount(), 8);
    }

    // Rows on their kind's colour; the selected row in the selection colour
    // with white text, whatever its kind.
    void rowColours_data()
    {
        QTest::addColumn<QString>("style");
        QTest::newRow("Fusion") << QStringLiteral("Fusion");
        QTest::newRow("Windows") << QStringLiteral("Windows");
    }
    void rowColours()
    {
        QFETCH(QString, style);
        std::unique_ptr<QStyle> theStyle(QStyleFactory::create(style));
        QVERIFY(theStyle);
        ShownWindow s;
        TfrmMain &w = s.window;
        w.Grid->setStyle(theStyle.get());
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.Grid->clearSelection();
        w.Grid->setCurrentIndex(QModelIndex());

        const auto background = [&](const QImage &image, int row) {
            const int x = w.Grid->columnViewportPosition(7) + w.Grid->columnWidth(7) - 4;
            const int y = w.Grid->rowViewportPosition(row) + w.Grid->rowHeight(row) / 2;
            return image.pixelColor(x, y);
        };
        const auto rowArea = [&](int row) {
            return QRect(0, w.Grid->rowViewportPosition(row) + 2, w.Grid->columnViewportPosition(7) + 200,
                         w.Grid->rowHeight(row) - 4);
        };
        QImage image = w.Grid->viewport()->grab().toImage();
        QCOMPARE(background(image, 0), infoBk());
        QCOMPARE(background(image, 1), QColor(128, 128, 128));
        QCOMPARE(background(image, 2), QColor(255, 0, 0));
        QCOMPARE(background(image, 3), infoBk());
        QVERIFY2(countIn(image, rowArea(0), isDark) > 20, "text in the window-text colour");

        // White text on the selection colour even where the palette's
        // selected text is another colour.
        QPalette yellowText = w.Grid->palette();
        yellowText.setColor(QPalette::HighlightedText, Qt::yellow);
        w.Grid->setPalette(yellowText);
        const QColor highlight = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
        for (int row = 0; row < 4; ++row) {
            w.Grid->selectRow(row);
            image = w.Grid->viewport()->grab().toImage();
            QCOMPARE(background(image, row), highlight);
            QCOMPARE(countIn(image, rowArea(row), isDark), 0);
            QVERIFY2(countIn(image, rowArea(row), isNearWhite) > 20, "white text");
            if (row != 1)
                QCOMPARE(background(image, 1), QColor(128, 128, 128));
        }
        w.Grid->setStyle(nullptr);
    }

    // The sorted column's title is bold, underlined and red; the others
    // bold, in the window-text colour at start and black after a click.
    void titleMarks_data()
    {
        rowColours_data();
    }
    void titleMarks()
    {
        QFETCH(QString, style);
        std::unique_ptr<QStyle> theStyle(QStyleFactory::create(style));
        ShownWindow s;
        TfrmMain &w = s.window;
        w.GridTitles->setStyle(theStyle.get());
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        const auto redIn = [&](int section) {
            const QImage image = w.GridTitles->grab().toImage();
            const QRect area(w.GridTitles->sectionViewportPosition(section) + 1, 1,
                             w.GridTitles->sectionSize(section) - 2, w.GridTitles->height() - 2);
            return countIn(image, area, isRed);
        };
        const auto darkIn = [&](int section) {
            const QImage image = w.GridTitles->grab().toImage();
            const QRect area(w.GridTitles->sectionViewportPosition(section) + 2, 3,
                             w.GridTitles->sectionSize(section) - 4, w.GridTitles->height() - 6);
            return countIn(image, area, isDark);
        };
        QCOMPARE(w.GridTitles->sortMark(), 3);
        QVERIFY(redIn(3) > 30);
        for (int c : {0, 1, 2, 4, 5, 6, 7}) {
            QCOMPARE(redIn(c), 0);
            QVERIFY(darkIn(c) > 10);
            QVERIFY(w.GridTitles->sectionFont(c).bold());
            QVERIFY(!w.GridTitles->sectionFont(c).underline());
            QCOMPARE(w.GridTitles->sectionColour(c), w.palette().color(QPalette::WindowText));
        }
        QVERIFY(w.GridTitles->sectionFont(3).bold());
        QVERIFY(w.GridTitles->sectionFont(3).underline());
        QCOMPARE(w.GridTitles->sectionColour(3), QColor(Qt::red));

        QTest::mouseClick(w.GridTitles->viewport(), Qt::LeftButton, {},
                          QPoint(w.GridTitles->sectionViewportPosition(5) + 10, 15));
        QCOMPARE(w.GridTitles->sortMark(), 5);
        QVERIFY(redIn(5) > 30);
        QCOMPARE(redIn(3), 0);
        QVERIFY(darkIn(3) > 10);
        QCOMPARE(w.GridTitles->sectionColour(3), QColor(Qt::black));
        QVERIFY(!w.GridTitles->sectionFont(3).underline());
        QCOMPARE(s.services.calls.last(), QStringLiteral("sortBy PRZEBIEG"));
        w.GridTitles->setStyle(nullptr);
    }

    // A click on a title sorts by its field and keeps the current record.
    void sortKeepsTheCurrentRecord()
    {
        ShownWindow s;
        TfrmMain &w = s.window;
        w.Grid->selectRow(2); // ID 13
        QCOMPARE(w.currentId(), 13);

        w.GridTitleClick(5); // PRZEBIEG: 1200, 3000, 5000, 9000
        QCOMPARE(s.services.calls.last(), QStringLiteral("sortBy PRZEBIEG"));
        QCOMPARE(w.gridModel()->rowId(0), 12);
        QCOMPARE(w.Grid->currentIndex().row(), 3);
        QCOMPARE(w.currentId(), 13);

        w.GridTitleClick(6); // NRREJ
        QCOMPARE(s.services.calls.last(), QStringLiteral("sortBy NRREJ"));
        QCOMPARE(w.currentId(), 13);
        QCOMPARE(w.gridModel()->index(w.Grid->currentIndex().row(), 6).data().toString(), QStringLiteral("GD 42"));

        // Each title sorts by its own field.
        QStringList fields;
        for (int c = 0; c < 8; ++c) {
            w.GridTitleClick(c);
            fields << s.services.calls.last().mid(7);
        }
        QCOMPARE(fields, (QStringList{QStringLiteral("OZNURZ"), QStringLiteral("NRURZ"), QStringLiteral("STLICZYDLA"),
                                      QStringLiteral("DATAGODZ"), QStringLiteral("NRUZYTK"), QStringLiteral("PRZEBIEG"),
                                      QStringLiteral("NRREJ"), QStringLiteral("OPERATOR")}));
    }

    // Sorting an empty list still moves the mark; a failed sort shows the
    // error and leaves the new mark.
    void sortEmptyAndFailing()
    {
        ShownWindow s;
        TfrmMain &w = s.window;
        s.services.setRows({});
        QCOMPARE(w.currentId(), 0);
        w.GridTitleClick(1);
        QCOMPARE(w.GridTitles->sortMark(), 1);
        QCOMPARE(s.services.calls.last(), QStringLiteral("sortBy NRURZ"));

        s.services.failSort = true;
        QString boxText;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalAnswer answer([&](QWidget *box) {
            auto *m = qobject_cast<QMessageBox *>(box);
            boxText = m ? m->text() : QString();
            icon = m ? m->icon() : QMessageBox::NoIcon;
            box->close();
        });
        w.GridTitleClick(4);
        // What failed in Polish, then the error's own text.
        QCOMPARE(boxText, QStringLiteral("Nie można posortować listy tankowań.\n\nColumn unknown"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(w.GridTitles->sortMark(), 4);
    }

    void formCreate()
    {
        ShownWindow s;
        TfrmMain &w = s.window;
        QCOMPARE(s.services.calls, (QStringList{QStringLiteral("PolaczZBaza"), QStringLiteral("checkKeyPort"),
                                                QStringLiteral("info1Label"), QStringLiteral("info2Label"),
                                                QStringLiteral("openList")}));
        QVERIFY(!w.endRequested());
        QCOMPARE(w.filtry(), startFilter(QStringLiteral("2024-03-01  --  2024-03-28")));
        QCOMPARE(w.lbOkres->text(), QStringLiteral("2024-03-01  --  2024-03-28"));
        QCOMPARE(w.lbDystrybutor->text(), QStringLiteral("Wszystkie"));
        QCOMPARE(w.lbPojazd->text(), QStringLiteral("Wszystkie"));
        QCOMPARE(w.lbOperator->text(), QStringLiteral("Wszyscy"));
    }

    // An empty table: today on both ends of the period; labels that are
    // empty (no row in baza or NULL) give empty titles.
    void formCreateOnAnEmptyTable()
    {
        FakeServices services;
        services.info1.clear();
        services.info2.clear();
        TfrmMain w;
        w.FormCreate(services);
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(w.filtry().FiltrOkres, today + QStringLiteral("  --  ") + today);
        QCOMPARE(w.gridModel()->title(6), QString());
        QCOMPARE(w.gridModel()->title(7), QString());
        QCOMPARE(w.gridModel()->rowCount(), 0);
        QCOMPARE(w.GridTitles->sortMark(), 3);
    }

    // No database: nothing else is done and the program is to end.
    void formCreateWithoutDatabase()
    {
        FakeServices services;
        services.connectResult = 1;
        TfrmMain w;
        w.FormCreate(services);
        QVERIFY(w.endRequested());
        QCOMPARE(services.calls, QStringList{QStringLiteral("PolaczZBaza")});
        QCOMPARE(w.lbDystrybutor->text(), QString());
        QCOMPARE(w.GridTitles->sortMark(), -1);
    }

    // A step that fails: its error is shown, the later steps are skipped and
    // the window runs on as far as it got.
    void formCreateStepFails()
    {
        FakeServices services;
        services.failLabels = true;
        TfrmMain w;
        QString boxText;
        ModalAnswer answer([&](QWidget *box) {
            boxText = qobject_cast<QMessageBox *>(box)->text();
            box->close();
        });
        w.FormCreate(services);
        QCOMPARE(boxText, QStringLiteral("Nie można przygotować okna programu.\n\nTable unknown BAZA"));
        QCOMPARE(services.calls.last(), QStringLiteral("info1Label"));
        QVERIFY(!w.endRequested());
        QCOMPARE(w.GridTitles->sortMark(), -1);
        QCOMPARE(w.lbOkres->text(), QString());
    }

    void exitQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes closes") << true;
        QTest::newRow("No keeps the window") << false;
    }
    void exitQuestion()
    {
        QFETCH(bool, yes);
        TfrmMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QString text, title;
        QMessageBox::Icon icon = QMessageBox::Warning;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        ModalAnswer answer([&](QWidget *widget) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            buttons = box->standardButtons();
            defaultButton = box->standardButton(box->defaultButton());
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        w.acWyjscie->trigger();
        QCOMPARE(text, QStringLiteral("Zamknąć program?"));
        QCOMPARE(title, QStringLiteral("Pytanie"));
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(defaultButton, QMessageBox::Yes);
        QCOMPARE(w.isVisible(), !yes);
    }

    // The close box closes at once.
    void closeBoxAsksNothing()
    {
        TfrmMain w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        ModalAnswer answer([](QWidget *box) { box->close(); });
        QVERIFY(w.close());
        QCoreApplication::processEvents();
        QVERIFY(!w.isVisible());
        QVERIFY(!answer.seen());
    }

    // The manual is "Instrukcja.pdf" of the current folder, given by its full
    // path to the desktop's opener; when that fails (here: no such file), an
    // error box names the file.
    void manual()
    {
        FakeOpener opener(2);
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder.path());
        const QString path = QDir(folder.path()).absoluteFilePath(QStringLiteral("Instrukcja.pdf"));
        QString shown;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalAnswer answer([&](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w)) {
                shown = box->text();
                icon = box->icon();
            }
            w->close();
        });
        TfrmMain w;
        w.Instrukcja1->trigger();
        QDir::setCurrent(before);
        QTRY_VERIFY(answer.seen());
        QCOMPARE(opener.arguments(), QStringList{path});
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(shown, QStringLiteral("Nie udało się otworzyć instrukcji obsługi z pliku:\n") + path
                            + QStringLiteral("\n\nPlik nie istnieje."));
    }

    void aboutBox()
    {
        TfrmMain w;
        QString title;
        QSize size;
        QFont nameFont;
        QString name;
        QRect logo;
        bool logoShown = false;
        ModalAnswer answer([&](QWidget *widget) {
            auto *about = qobject_cast<TfrmAbout *>(widget);
            QVERIFY(about);
            title = about->windowTitle();
            size = about->size();
            name = about->Label1->text();
            nameFont = about->Label1->font();
            logo = about->Image1->geometry();
            logoShown = !about->Image1->pixmap().isNull();
            about->OKButton->click();
        });
        QSignalSpy done(&answer, &QObject::destroyed);
        w.Oprogramie1->trigger();
        QVERIFY(answer.seen());
        QCOMPARE(title, QStringLiteral("O programie"));
        QCOMPARE(size, QSize(277, 165));
        QCOMPARE(name, QStringLiteral("Kolmira"));
        QCOMPARE(nameFont.pixelSize(), 24);
        QVERIFY(nameFont.underline());
        QVERIFY(logoShown);
        QVERIFY(logo.right() > 277 - 20 && logo.top() < 20);

        ModalAnswer ok([](QWidget *widget) { qobject_cast<TfrmAbout *>(widget)->OKButton->click(); });
        QCOMPARE(PokazOProgramie(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
