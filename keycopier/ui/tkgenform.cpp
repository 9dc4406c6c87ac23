#include "tkgenform.h"

#include "copierglobals.h"
#include "copiermodal.h"
#include "pagelabels.h"
#include "portsettings.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

QFont arial(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The key picture at the left of the top panel.
QPixmap keyPicture()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.setBrush(QColor(200, 200, 205));
    p.drawEllipse(QRectF(6, 14, 36, 36));
    p.setBrush(QColor(90, 90, 100));
    p.drawEllipse(QRectF(15, 23, 18, 18));
    p.setBrush(QColor(60, 120, 200));
    p.drawRoundedRect(QRectF(38, 27, 22, 10), 3, 3);
    return pixmap;
}

// The maker's mark at the right of the top panel.
QPixmap makerPicture()
{
    QPixmap pixmap(105, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(20, 60, 140));
    p.setFont(arial(18, true));
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Merrowin"));
    return pixmap;
}

} // namespace

TTkGenForm::TTkGenForm(CopierMessages &messages, QWidget *parent)
    : QDialog(parent), core(this, &messages)
{
    setObjectName(QStringLiteral("TkGenForm"));
    setWindowTitle(QStringLiteral("Replivo"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(arial(16));
    setWindowIcon(QIcon(keyPicture()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *menuBar = new QMenuBar(this);
    QMenu *plik = menuBar->addMenu(QStringLiteral("&Plik"));
    MenuAbout = plik->addAction(QStringLiteral("&O programie"), this, &TTkGenForm::MenuAboutClick);
    MenuExit = plik->addAction(QStringLiteral("&Koniec"), this, &TTkGenForm::MenuExitClick);
    QMenu *opcje = menuBar->addMenu(QStringLiteral("&Opcje"));
    Rozpocznij1 = opcje->addAction(QStringLiteral("Rozpocznij odczyt"), this, &TTkGenForm::ReadButtonClick);
    opcje->addSeparator();
    MenuPort = opcje->addAction(QStringLiteral("Konfiguracja &MicroLan"), this, &TTkGenForm::MenuPortClick);
    layout->setMenuBar(menuBar);

    TopPanel = new QWidget(this);
    TopPanel->setObjectName(QStringLiteral("TopPanel"));
    TopPanel->setFixedHeight(73);
    auto *picture = new QLabel(TopPanel);
    picture->setPixmap(keyPicture());
    picture->setGeometry(8, 4, 64, 64);
    Label1 = new QLabel(QStringLiteral("&Replivo"), TopPanel);
    Label1->setFont(arial(21, true));
    Label1->setGeometry(84, 20, 200, 32);
    auto *maker = new QLabel(TopPanel);
    maker->setPixmap(makerPicture());
    maker->setGeometry(400, 36, 105, 32);
    NoDeviceLabel = new QLabel(QStringLiteral("No Device"), TopPanel);
    NoDeviceLabel->setFont(arial(12, true));
    NoDeviceLabel->setStyleSheet(QStringLiteral("color: #c00000;"));
    NoDeviceLabel->setGeometry(520, 8, 70, 16);
    NoDeviceLabel->hide();
    WLabel = new QLabel(QStringLiteral("AA"), TopPanel);
    WLabel->hide();
    layout->addWidget(TopPanel);

    NoteBook = new QTabWidget(this);
    SetupPage = new QWidget(NoteBook);
    NoteBook->addTab(SetupPage, QString());
    auto *page = new QVBoxLayout(SetupPage);
    Memo = new QPlainTextEdit(SetupPage);
    Memo->setReadOnly(true);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    courier.setPixelSize(12);
    Memo->setFont(courier);
    Memo->setFixedHeight(167);
    page->addWidget(Memo);
    ProgressBar = new QProgressBar(SetupPage);
    ProgressBar->setFixedHeight(18);
    ProgressBar->setRange(0, 255);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    page->addWidget(ProgressBar);
    ReadButton = new QPushButton(QString::fromLatin1(kReadButtonStart), SetupPage);
    ReadButton->setFont(arial(13));
    ReadButton->setFixedSize(249, 29);
    ReadButton->setAutoDefault(false);
    page->addWidget(ReadButton, 0, Qt::AlignHCenter);
    connect(ReadButton, &QPushButton::clicked, this, &TTkGenForm::ReadButtonClick);
    // The title's "&R" moves the focus to the read button.
    Label1->setBuddy(ReadButton);
    page->addStretch();

    DataMemo = new QPlainTextEdit(SetupPage);
    DataMemo->hide();
    PageList = new QListWidget(SetupPage);
    PageList->hide();
    WriteButton = new QPushButton(SetupPage);
    WriteButton->hide();
    connect(WriteButton, &QPushButton::clicked, this, [this] { core.WriteButtonClick(); });
    TypeLabel = new QLabel(SetupPage);
    TypeLabel->setTextFormat(Qt::PlainText);
    TypeLabel->hide();
    StatusLabel = new QLabel(SetupPage);
    StatusLabel->setTextFormat(Qt::PlainText);
    StatusLabel->hide();
    layout->addWidget(NoteBook, 1);

    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    IdleTimer = new QTimer(this);
    IdleTimer->setInterval(20);
    // The 20 ms lie between the end of one tick and the start of the next.
    IdleTimer->setTimerType(Qt::PreciseTimer);
    IdleTimer->setSingleShot(true);
    connect(IdleTimer, &QTimer::timeout, this, &TTkGenForm::IdleTimerTimer);

    FormCreate();
}

TTkGenForm::~TTkGenForm()
{
    FormDestroy();
}

void TTkGenForm::FormCreate()
{
    PageView = std::make_unique<PageLabels>(SetupPage);
    const int32_t storedState = core.FormCreate();
    DataMemo->setPlainText(core.DataMemo.join(QLatin1Char('\n')));

    setFixedWidth(594);
    adjustSize();
    setFixedSize(594, sizeHint().height());
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (available.width() >= 610 && available.height() >= 385)
        move(available.center() - rect().center());
    if (storedState == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TTkGenForm::FormDestroy()
{
    GetSizePos();
    core.FormDestroy();
    const bool normal = !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
    if (SizePosTop && SizePosLeft && SizePosWidth && SizePosHeight && normal) {
        const QRect frame = frameGeometry();
        portsettings::WriteRegDWord(QStringLiteral("Top"), frame.top());
        portsettings::WriteRegDWord(QStringLiteral("Left"), frame.left());
        portsettings::WriteRegDWord(QStringLiteral("Width"), frame.width());
        portsettings::WriteRegDWord(QStringLiteral("Height"), frame.height());
    }
    portsettings::WriteRegDWord(QStringLiteral("WindowState"), (windowState() & Qt::WindowMaximized) ? 1 : 0);
}

void TTkGenForm::GetSizePos()
{
    if (windowState() & (Qt::WindowMaximized | Qt::WindowMinimized))
        return;
    const QRect frame = frameGeometry();
    SizePosTop = static_cast<int16_t>(frame.top());
    SizePosLeft = static_cast<int16_t>(frame.left());
    SizePosWidth = static_cast<int16_t>(frame.width());
    SizePosHeight = static_cast<int16_t>(frame.height());
}

void TTkGenForm::runModal()
{
    runCopierModal(this);
    IdleTimer->stop();
}

void TTkGenForm::endModalRun()
{
    IdleTimer->stop();
    hide();
}

void TTkGenForm::IdleTimerTimer()
{
    IdleTimer->stop();
    if (m_stopped)
        return;
    try {
        core.IdleTimerTimer();
    } catch (const CopierError &error) {
        // The machine stays stopped until the window is closed.
        m_stopped = true;
        core.messages()->messageBox(error.text(), CopierIcon::Error, CopierButtons::Ok);
        return;
    } catch (const std::exception &error) {
        m_stopped = true;
        core.messages()->messageBox(QString::fromLocal8Bit(error.what()), CopierIcon::Error, CopierButtons::Ok);
        return;
    }
    if (applicationTerminated()) {
        endModalRun();
        return;
    }
    if (!m_closing)
        IdleTimer->start();
}

void TTkGenForm::ReadButtonClick()
{
    core.ReadButtonClick();
}

void TTkGenForm::MenuPortClick()
{
    core.MenuPortClick();
}

void TTkGenForm::MenuAboutClick()
{
    if (showAboutBox)
        showAboutBox();
}

void TTkGenForm::MenuExitClick()
{
    // Ends the run as the close box does.
    close();
}

void TTkGenForm::FormCloseQuery()
{
    m_closing = true;
    IdleTimer->stop();
    core.FormCloseQuery();
}

void TTkGenForm::closeEvent(QCloseEvent *event)
{
    FormCloseQuery();
    done(QDialog::Rejected);
    event->accept();
}

void TTkGenForm::reject()
{
    // Escape does not end the run: only the close box and "&Koniec" do, so
    // that no key press abandons a write-back half done.
}

void TTkGenForm::logCleared()
{
    Memo->clear();
}

void TTkGenForm::logLineAdded(const QString &line)
{
    Memo->appendPlainText(line);
}

void TTkGenForm::progressChanged(int position)
{
    ProgressBar->setValue(qBound(ProgressBar->minimum(), position, ProgressBar->maximum()));
}

void TTkGenForm::progressMaximumChanged(int maximum)
{
    ProgressBar->setMaximum(qMax(0, maximum));
}

void TTkGenForm::readButtonCaptionChanged(const QString &caption)
{
    ReadButton->setText(caption);
}

void TTkGenForm::statusTextChanged(const QString &text)
{
    StatusBar->showMessage(text);
}

void TTkGenForm::noDeviceChanged(bool shown)
{
    NoDeviceLabel->setVisible(shown);
}

void TTkGenForm::pageListChanged()
{
    const int count = core.Pages.count();
    while (PageList->count() > count)
        delete PageList->takeItem(PageList->count() - 1);
    for (int i = 0; i < count; ++i) {
        const QString &caption = core.Pages[i].PageCaption;
        if (i < PageList->count()) {
            if (PageList->item(i)->text() != caption)
                PageList->item(i)->setText(caption);
        } else {
            PageList->addItem(caption);
        }
    }
}

void TTkGenForm::pageShown(int index)
{
    if (index >= 0 && index < core.Pages.count())
        PageView->display(core.Pages[index]);
    if (index >= 0 && index < PageList->count())
        PageList->setCurrentRow(index);
}

void TTkGenForm::statusLabelChanged(const QString &text)
{
    StatusLabel->setText(text);
}

void TTkGenForm::processEvents()
{
    QCoreApplication::processEvents();
}

void TTkGenForm::FormResize()
{
    PageView->ResizePage(*WLabel, NoteBook->contentsRect().width());
}

void TTkGenForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TTkGenForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormResize();
}
