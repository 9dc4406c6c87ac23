#pragma once

#include "bannerview.h"
#include "filtry.h"
#include "okreslisty.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class Banery;
class ImportCommand;
class KeyReadingCommand;
class MainWindowServices;
class QAbstractItemModel;
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QTableView;
class QTextBrowser;
class QTimer;
class QToolBar;
class TDM;
class TankowaniaGridModel;
class TfrmSplash;
class TitleHeader;

// The register's main window: the commands, the period and filter of the
// list, the colour-coded fuellings list and its legend.
class TfrmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Runs once, right after the window is made and before it is shown:
    // connects, checks the key port, opens the list and sets the period,
    // the filter texts and the mark of the order. An error that a step
    // throws is shown in the error box and skips the remaining steps; the
    // window then runs on as far as it got.
    void FormCreate(MainWindowServices &services);
    // Whether FormCreate asked for the end of the program (no database).
    bool endRequested() const { return m_endRequested; }

    // The period and filter texts, shown in the period panel and printed by
    // the reports. While no filter is in force the period follows the table:
    // every commit of the data module (setDataModule, setImportServices)
    // reads it anew (OkresListy).
    const Filtry &filtry() const { return m_okres.filtry(); }
    // Shows the texts as given (the filter in force stays as it is).
    void setFiltry(const Filtry &filtry);
    bool filterInForce() const { return m_okres.filtrWMocy(); }

    // The list's model (columns and roles as in tankowaniacolumns.h). Rows
    // the fuellings list fails to read as the grid scrolls are reported in
    // the error box once control is back in the event loop.
    void setListModel(QAbstractItemModel *model);
    TankowaniaGridModel *gridModel() const { return m_gridModel; }
    // Gives every grid column that shows the field the title.
    void setFieldTitle(const QString &fieldName, const QString &title);
    // The ID of the current row; 0 when the list has none.
    qint64 currentId() const;

    // Sorts the list by the clicked column, keeping the current record and the filter.
    void GridTitleClick(int column);

    // The banner panel on the main tool bar (hidden at start).
    void setBannerVisible(bool visible);
    bool bannerVisible() const;
    // The banners (mainwindow_banners.cpp): started when the window is first
    // shown, a rotation step on each tick of Timer1.
    void FormShow();
    void Timer1Timer();
    Banery *banery() const { return m_banery; }

    // "Zamknij": asks before closing the window.
    void acWyjscieExecute();
    // "Instrukcja obsługi": the manual from the current folder, through the desktop's opener; a box
    // naming the file when that fails.
    void Instrukcja1Click();
    // "O programie".
    void Oprogramie1Click();

    // The import of a key dump (mainwindow_import.cpp), over the data module
    // and under the waiting window. Until it is set, "Odczyt danych z pliku"
    // does nothing.
    void setImportServices(TDM &dm, TfrmSplash *splash);
    // The import's state (PlikKlucza, IloscDodanych...); null until set.
    ImportCommand *importCommand() const { return m_import.get(); }
    // "Odczyt danych z pliku": the open dialog, the import under the waiting
    // window, the count message.
    void acCzytajPlikExecute();
    // Imports the dump named by PlikKlucza, without the waiting window; the
    // caller shows the count.
    void ImportujDane();
    int OdczytajNaglowek(const QString &fileName);
    void OdczytajStrony(int count, const QString &fileName);
    // "Odczyt danych z klucza": a copy through the key-copier library, then
    // the import of its dump (set with the import's services).
    KeyReadingCommand *keyReadingCommand() const { return m_keyReading.get(); }
    void acOdczytKluczaExecute();

    // The filter and the record commands (mainwindow_edycja.cpp) work on the
    // data module's fuellings list. Until it is set they do nothing.
    void setDataModule(TDM &dm);
    // "Filtruj dane": the filter dialog; on OK the period and filter texts
    // and the list's where clause with its values (order and marks stay).
    void acFiltrujExecute();
    // "Dodaj nowy zapis": the record dialog adding a row.
    void acDodajExecute();
    // "Popraw zapis": the record dialog editing the current row, of kind "*" only.
    void acPoprawExecute();
    // "Koryguj zapis do Zera": after the question, a row of kind "K" with the
    // current row's reading negated; the corrected row stays current.
    void acKorektaExecute();
    // "Usuń zapis": after the question, deletes the current row (never one of kind "I").
    void acKasujDaneExecute();

    // "Generuj Raport" (mainwindow_raport.cpp): on a list with rows, the
    // report-kind dialog, then the printed report's preview or the HTML report.
    void acRaportExecute();
    // The HTML report of the list in a new file of the temporary folder,
    // opened by openReport, or else by the desktop's opener (a box naming the
    // file when that fails).
    void GenRaportHTML();
    std::function<void(const QString &path)> openReport;

    // Commands; those whose work is not built yet do nothing.
    QAction *acOdczytKlucza;
    QAction *acCzytajPlik;
    QAction *acKorekta;
    QAction *acDodaj;
    QAction *acPopraw;
    QAction *acKasujDane;
    QAction *acRaport;
    QAction *acFiltruj;
    QAction *acWyjscie;
    QAction *Instrukcja1;
    QAction *Oprogramie1;

    QToolBar *ToolBar2; // "Zamknij" alone
    QToolBar *ToolBar1; // the main tool bar
    QWidget *Panel3;
    BannerView *WebBrowser1;
    QFrame *Panel4;
    QTimer *Timer1;

    QLabel *lbOkres;
    QLabel *lbDystrybutor;
    QLabel *lbPojazd;
    QLabel *lbOperator;
    QLabel *Image1;  // the maker's logo
    QLabel *URLLbl;  // the maker's web site

    QTableView *Grid;
    TitleHeader *GridTitles;
    QMenu *PopupMenu1;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QAction *makeAction(const char *name, const QString &caption, const char *icon);
    QToolBar *makeToolBar(const char *name, const QList<QAction *> &actions, int buttonHeight);
    QWidget *makePeriodPanel();
    QWidget *makeLegendPanel();
    void showFiltry(const Filtry &filtry);
    void makeGrid();
    void makeMenus();
    void addDataCommands(QMenu *menu);
    void makeBanners();

    TankowaniaGridModel *m_gridModel;
    QAction *m_panel3Action = nullptr;
    MainWindowServices *m_services = nullptr;
    std::unique_ptr<ImportCommand> m_import;
    std::unique_ptr<KeyReadingCommand> m_keyReading;
    TDM *m_dm = nullptr;
    OkresListy m_okres;
    bool m_endRequested = false;
    bool m_sizedForFrame = false;
    Banery *m_banery = nullptr;
    bool m_formShown = false;
    // The list model's report of rows it could not read.
    QMetaObject::Connection m_fetchFailed;
};

// The printed report of the list with the period and filter texts of okres,
// in its print preview (mainwindow_raport.cpp); every painting of its pages
// reads the rows and the period anew, in one snapshot. Returns 0.
int DrukujRaport(TDM &dm, OkresListy &okres, QWidget *parent = nullptr);
