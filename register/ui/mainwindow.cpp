#include "mainwindow.h"

#include "about.h"
#include "bladpolecenia.h"
#include "currentrowlink.h"
#include "desktopopener.h"
#include "importcommand.h"
#include "keyreadingcommand.h"
#include "mainwindowservices.h"
#include "messageboxes.h"
#include "pictures.h"
#include "programsettings.h"
#include "tankowaniagrid.h"

#include <QAction>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

namespace {

constexpr QSize kOuterSize(933, 572);
const QString kDefaultSiteAddress = QStringLiteral("www.kalvort.example");

// A coloured swatch of the legend with a black outline.
class ColourSwatch : public QWidget
{
public:
    ColourSwatch(const QColor &colour, QWidget *parent)
        : QWidget(parent)
        , m_colour(colour)
    {
        setFixedSize(38, 13);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_colour);
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    QColor m_colour;
};

QFont pixelFont(const QFont &base, int pixelSize, bool bold)
{
    QFont f = base;
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

QString siteAddress()
{
    const QString address = programsettings::siteAddress().trimmed();
    return address.isEmpty() ? kDefaultSiteAddress : address;
}

QUrl siteUrl(const QString &address)
{
    const QUrl url = QUrl::fromUserInput(address);
    return url.isValid() ? url : QUrl();
}

} // namespace

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent)
    , m_gridModel(new TankowaniaGridModel(this))
{
    Pictures::initPictures();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Kolmira"));
    setFont(pixelFont(font(), 11, false));

    acOdczytKlucza = makeAction("acOdczytKlucza", QStringLiteral("Odczyt danych z klucza"), "klucz");
    acCzytajPlik = makeAction("acCzytajPlik", QStringLiteral("Odczyt danych z pliku"), "plik");
    acKorekta = makeAction("acKorekta", QStringLiteral("Koryguj zapis do Zera"), "korekta");
    acDodaj = makeAction("acDodaj", QStringLiteral("Dodaj nowy zapis"), "dodaj");
    acPopraw = makeAction("acPopraw", QStringLiteral("Popraw zapis"), "popraw");
    acKasujDane = makeAction("acKasujDane", QStringLiteral("Usuń zapis"), "usun");
    acRaport = makeAction("acRaport", QStringLiteral("Generuj Raport"), "raport");
    acFiltruj = makeAction("acFiltruj", QStringLiteral("Filtruj dane"), "filtruj");
    acWyjscie = makeAction("acWyjscie", QStringLiteral("Zamknij"), "zamknij");
    Instrukcja1 = makeAction("Instrukcja1", QStringLiteral("Instrukcja obsługi"), nullptr);
    Oprogramie1 = makeAction("Oprogramie1", QStringLiteral("O programie"), nullptr);
    connect(acOdczytKlucza, &QAction::triggered, this, &TfrmMain::acOdczytKluczaExecute);
    connect(acCzytajPlik, &QAction::triggered, this, &TfrmMain::acCzytajPlikExecute);
    connect(acFiltruj, &QAction::triggered, this, &TfrmMain::acFiltrujExecute);
    connect(acRaport, &QAction::triggered, this, &TfrmMain::acRaportExecute);
    connect(acDodaj, &QAction::triggered, this, &TfrmMain::acDodajExecute);
    connect(acPopraw, &QAction::triggered, this, &TfrmMain::acPoprawExecute);
    connect(acKorekta, &QAction::triggered, this, &TfrmMain::acKorektaExecute);
    connect(acKasujDane, &QAction::triggered, this, &TfrmMain::acKasujDaneExecute);
    connect(acWyjscie, &QAction::triggered, this, &TfrmMain::acWyjscieExecute);
    connect(Instrukcja1, &QAction::triggered, this, &TfrmMain::Instrukcja1Click);
    connect(Oprogramie1, &QAction::triggered, this, &TfrmMain::Oprogramie1Click);

    // The command bar: "Zamknij" on a bar of its own, then the main bar,
    // which ends with the banner panel.
    ToolBar2 = makeToolBar("ToolBar2", {acWyjscie}, 38);
    ToolBar1 = makeToolBar("ToolBar1",
                           {acOdczytKlucza, acCzytajPlik, nullptr, acKorekta, acDodaj, acPopraw, nullptr, acRaport,
                            acFiltruj, nullptr},
                           43);
    Panel3 = new QWidget;
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFixedSize(532, 43);
    WebBrowser1 = new BannerView(Panel3);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setGeometry(193, 1, 326, 41);
    Panel4 = new QFrame(Panel3);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setGeometry(501, -1, 28, 45);
    Panel4->setAutoFillBackground(true);
    m_panel3Action = ToolBar1->addWidget(Panel3);
    m_panel3Action->setVisible(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10000);
    makeBanners();

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makePeriodPanel());
    makeGrid();
    column->addWidget(Grid, 1);
    column->addWidget(makeLegendPanel());
    setCentralWidget(central);

    makeMenus();
    connect(&m_okres, &OkresListy::zmienione, this, &TfrmMain::showFiltry);

    resize(kOuterSize);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

TfrmMain::~TfrmMain() = default;

QAction *TfrmMain::makeAction(const char *name, const QString &caption, const char *icon)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(caption);
    action->setStatusTip(caption);
    if (icon)
        action->setIcon(QIcon(Pictures::icon(icon)));
    return action;
}

QToolBar *TfrmMain::makeToolBar(const char *name, const QList<QAction *> &actions, int buttonHeight)
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QLatin1String(name));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(32, 32));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    for (QAction *action : actions) {
        if (!action) {
            bar->addSeparator();
            continue;
        }
        bar->addAction(action);
        QWidget *button = bar->widgetForAction(action);
        button->setFixedSize(39, buttonHeight);
        button->setObjectName(QLatin1String("tb") + action->objectName());
    }
    addToolBar(Qt::TopToolBarArea, bar);
    return bar;
}

QWidget *TfrmMain::makePeriodPanel()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(49);
    const QFont caption = pixelFont(font(), 13, true);
    const QFont value = pixelFont(font(), 13, false);
    const auto label = [&](const QString &text, const QFont &f, const char *name = nullptr) {
        auto *l = new QLabel(text, panel);
        // The values are the user's data: shown as they are, never as markup.
        l->setTextFormat(Qt::PlainText);
        l->setFont(f);
        if (name)
            l->setObjectName(QLatin1String(name));
        return l;
    };

    auto *line1 = new QHBoxLayout;
    line1->setSpacing(4);
    line1->addWidget(label(QStringLiteral("Tankowania w okresie  od - do:"), caption));
    line1->addWidget(lbOkres = label(QString(), value, "lbOkres"));
    line1->addStretch(1);

    auto *line2 = new QHBoxLayout;
    line2->setSpacing(4);
    line2->addWidget(label(QStringLiteral("Dystrybutor:"), caption));
    line2->addWidget(lbDystrybutor = label(QString(), value, "lbDystrybutor"));
    line2->addWidget(label(QStringLiteral("  Pojazd:"), caption));
    line2->addWidget(lbPojazd = label(QString(), value, "lbPojazd"));
    line2->addWidget(label(QStringLiteral("   Kierowca/Operator:"), caption));
    line2->addWidget(lbOperator = label(QString(), value, "lbOperator"));
    line2->addStretch(1);

    Image1 = new QLabel(panel);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(89, 23);
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(Pictures::makerLogo));

    const QString address = siteAddress();
    URLLbl = new QLabel(panel);
    URLLbl->setObjectName(QStringLiteral("URLLbl"));
    URLLbl->setTextFormat(Qt::RichText);
    URLLbl->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                        .arg(siteUrl(address).toString(QUrl::FullyEncoded).toHtmlEscaped(), address.toHtmlEscaped()));
    URLLbl->setOpenExternalLinks(true);
    URLLbl->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    URLLbl->setAlignment(Qt::AlignHCenter);

    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(6, 3, 6, 2);
    grid->setVerticalSpacing(2);
    grid->addLayout(line1, 0, 0);
    grid->addLayout(line2, 1, 0);
    grid->addWidget(Image1, 0, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(URLLbl, 1, 1, Qt::AlignRight | Qt::AlignVCenter);
    grid->setColumnStretch(0, 1);
    return panel;
}

QWidget *TfrmMain::makeLegendPanel()
{
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("Panel2"));
    panel->setFixedHeight(31);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    const struct
    {
        const char *kind;
        const char *name;
        QString text;
    } entries[] = {
        {"I", "ShapeImportowane", QStringLiteral("Zapisy importowane")},
        {"K", "ShapeKorekty", QStringLiteral("Zapisy korekty do Zera")},
        {"*", "ShapeDopisane", QStringLiteral("Zapisy dopisane przez użytkownika")},
    };
    for (const auto &entry : entries) {
        auto *swatch = new ColourSwatch(recordKindColour(QLatin1String(entry.kind)), panel);
        swatch->setObjectName(QLatin1String(entry.name));
        row->addWidget(swatch);
        row->addWidget(new QLabel(entry.text, panel));
        row->addSpacing(18);
    }
    row->addStretch(1);
    return panel;
}

void TfrmMain::makeGrid()
{
    Grid = new QTableView;
    Grid->setObjectName(QStringLiteral("Grid"));
    GridTitles = new TitleHeader(Grid);
    GridTitles->setObjectName(QStringLiteral("GridTitles"));
    Grid->setHorizontalHeader(GridTitles);
    Grid->setModel(m_gridModel);
    Grid->setItemDelegate(new TankowaniaRowDelegate(Grid));
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setShowGrid(true);
    Grid->setWordWrap(false);
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setMinimumSectionSize(8);
    Grid->verticalHeader()->setDefaultSectionSize(17);
    GridTitles->setFixedHeight(30);
    GridTitles->setSectionResizeMode(QHeaderView::Interactive);
    GridTitles->setStretchLastSection(false);
    const auto &columns = TankowaniaGridModel::gridColumns();
    for (int i = 0; i < columns.size(); ++i)
        GridTitles->resizeSection(i, columns[i].width > 0 ? columns[i].width : GridTitles->defaultSectionSize());

    // Every row, odd and even, on the tool-tip background by default.
    QPalette palette = Grid->palette();
    const QColor infoBk = QGuiApplication::palette().color(QPalette::ToolTipBase);
    palette.setColor(QPalette::Base, infoBk);
    palette.setColor(QPalette::AlternateBase, infoBk);
    Grid->setPalette(palette);
    Grid->setAlternatingRowColors(false);

    connect(GridTitles, &QHeaderView::sectionClicked, this, &TfrmMain::GridTitleClick);
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(Grid->viewport()->mapToGlobal(pos)); });
}

void TfrmMain::makeMenus()
{
    QMenu *program = menuBar()->addMenu(QStringLiteral("Program"));
    program->setObjectName(QStringLiteral("Program1"));
    program->addAction(acWyjscie);

    // "Generuj Raport" in "Dane" runs the report command like the tool bar's button.
    QMenu *dane = menuBar()->addMenu(QStringLiteral("Dane"));
    dane->setObjectName(QStringLiteral("Dane1"));
    addDataCommands(dane);

    QMenu *pomoc = menuBar()->addMenu(QStringLiteral("Pomoc"));
    pomoc->setObjectName(QStringLiteral("Pomoc1"));
    pomoc->addAction(Instrukcja1);
    pomoc->addSeparator();
    pomoc->addAction(Oprogramie1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    addDataCommands(PopupMenu1);
}

// The commands on the list's data, as "Dane" and the grid's pop-up menu offer them.
void TfrmMain::addDataCommands(QMenu *menu)
{
    menu->addActions({acOdczytKlucza, acCzytajPlik});
    menu->addSeparator();
    menu->addActions({acKorekta, acDodaj, acPopraw, acKasujDane});
    menu->addSeparator();
    menu->addAction(acRaport);
    menu->addSeparator();
    menu->addAction(acFiltruj);
}

// The window's size is its outer size: once the window manager's frame is
// known, the inside shrinks by it.
void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_formShown) {
        m_formShown = true;
        FormShow();
    }
    if (m_sizedForFrame || !windowHandle())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return;
    m_sizedForFrame = true;
    resize(kOuterSize.width() - frame.left() - frame.right(), kOuterSize.height() - frame.top() - frame.bottom());
    if (QScreen *screen = this->screen())
        move(screen->geometry().center() - QPoint(kOuterSize.width() / 2, kOuterSize.height() / 2));
}

void TfrmMain::FormCreate(MainWindowServices &services)
{
    m_services = &services;
    try {
        if (services.PolaczZBaza() >= 1) {
            m_endRequested = true;
            return;
        }
        services.checkKeyPort();
        setFieldTitle(QStringLiteral("NRREJ"), services.info1Label());
        setFieldTitle(QStringLiteral("OPERATOR"), services.info2Label());
        setListModel(services.openList());
        const std::optional<QDateTime> first = services.firstFuelling();
        const std::optional<QDateTime> last = services.lastFuelling();
        m_okres.start(first, last);
        GridTitles->setSortMark(TankowaniaGridModel::gridColumnOf(tankowania::DATAGODZ),
                                palette().color(QPalette::WindowText));
    } catch (const std::exception &e) {
        showApplicationError(bladPolecenia(bledypolecen::kStart, e), this);
    }
}

void TfrmMain::setFiltry(const Filtry &filtry)
{
    m_okres.ustaw(filtry);
}

void TfrmMain::showFiltry(const Filtry &filtry)
{
    lbOkres->setText(filtry.FiltrOkres);
    lbDystrybutor->setText(filtry.FiltrDystrybutor);
    lbPojazd->setText(filtry.FiltrPojazd);
    lbOperator->setText(filtry.FiltrOperator);
}

void TfrmMain::setListModel(QAbstractItemModel *model)
{
    m_gridModel->setSourceModel(model);
    auto *list = qobject_cast<TankowaniaModel *>(model);
    CurrentRowLink::link(Grid, list);
    disconnect(m_fetchFailed);
    // The view asks for rows in the middle of its own work: no box there.
    if (list)
        m_fetchFailed = connect(
            list, &TankowaniaModel::fetchFailed, this,
            [this](const QString &message) { showApplicationError(message, this); }, Qt::QueuedConnection);
}

void TfrmMain::setFieldTitle(const QString &fieldName, const QString &title)
{
    for (int i = 0; i < m_gridModel->columnCount(); ++i)
        if (TankowaniaGridModel::fieldNameOf(i) == fieldName)
            m_gridModel->setTitle(i, title);
}

qint64 TfrmMain::currentId() const
{
    const QModelIndex current = Grid->currentIndex();
    return current.isValid() ? m_gridModel->rowId(current.row()) : 0;
}

void TfrmMain::GridTitleClick(int column)
{
    const qint64 id = currentId();
    GridTitles->setSortMark(column, Qt::black);
    if (!m_services)
        return;
    try {
        const int row = m_services->sortBy(TankowaniaGridModel::fieldNameOf(column), id);
        if (row >= 0 && row < m_gridModel->rowCount())
            Grid->setCurrentIndex(m_gridModel->index(row, 0));
    } catch (const std::exception &e) {
        showApplicationError(bladPolecenia(bledypolecen::kSortowanie, e), this);
    }
}

void TfrmMain::setBannerVisible(bool visible)
{
    m_panel3Action->setVisible(visible);
}

bool TfrmMain::bannerVisible() const
{
    return m_panel3Action->isVisible();
}

void TfrmMain::acWyjscieExecute()
{
    if (askYesNo(QStringLiteral("Zamknąć program?"), this))
        close();
}

void TfrmMain::Instrukcja1Click()
{
    openWithDesktop(QDir::current().absoluteFilePath(QStringLiteral("Instrukcja.pdf")),
                    QStringLiteral("Nie udało się otworzyć instrukcji obsługi z pliku:"), this);
}

void TfrmMain::Oprogramie1Click()
{
    PokazOProgramie();
}
