#include "bazaparam.h"

#include "pralvex.h"
#include "programsettings.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfrmBazaParam::TfrmBazaParam(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmBazaParam"));
    setWindowTitle(QStringLiteral("Parametry połączenia z bazą danych"));

    GroupBox1 = new QGroupBox(QStringLiteral("Parametry Bazy danych"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    QFont bold = font();
    bold.setBold(true);
    GroupBox1->setFont(bold);
    // Only the group's title is bold.
    QFont normal = font();
    normal.setBold(false);
    auto *fields = new QVBoxLayout(GroupBox1);

    auto addEdit = [&](const char *name, const QString &label, const QString &text) {
        auto *caption = new QLabel(label, GroupBox1);
        auto *edit = new QLineEdit(text, GroupBox1);
        edit->setObjectName(QLatin1String(name));
        caption->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
        caption->setBuddy(edit);
        caption->setFont(normal);
        edit->setFont(normal);
        setInfoBackground(edit);
        edit->setMinimumWidth(320);
        fields->addWidget(caption);
        fields->addWidget(edit);
        return edit;
    };
    ledSerwer = addEdit("ledSerwer", QStringLiteral("Nazwa serwera"), QStringLiteral("localhost"));
    ledSciezka = addEdit("ledSciezka", QStringLiteral("Folder"), defaultDatabaseFolder());
    ledPlik = addEdit("ledPlik", QStringLiteral("Plik bazy danych"), defaultDatabaseFile());
    ledUser = addEdit("ledUser", QStringLiteral("Użytkownik"), QStringLiteral("SYSDBA"));
    ledPass = addEdit("ledPass", QStringLiteral("Hasło"), programsettings::defaultDatabasePassword());
    ledPass->setEchoMode(QLineEdit::Password);
    ledPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));

    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Anuluj"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    // Enter never presses a button here: it moves the focus.
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { done(1); });
    connect(BitBtn2, &QPushButton::clicked, this, &TfrmBazaParam::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(ledSerwer, ledSciezka);
    setTabOrder(ledSciezka, ledPlik);
    setTabOrder(ledPlik, ledUser);
    setTabOrder(ledUser, ledPass);
    setTabOrder(ledPass, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);

    // The window sees every key before its controls.
    const auto children = findChildren<QWidget *>();
    for (QWidget *w : children)
        w->installEventFilter(this);
}

void TfrmBazaParam::reject()
{
    done(2);
}

bool TfrmBazaParam::event(QEvent *e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QDialog::event(e);
}

bool TfrmBazaParam::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent *>(e)->key();
        FormKeyDown(key);
        if (key == 0)
            return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TfrmBazaParam::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TfrmBazaParam::FormActivate()
{
    ledSerwer->setFocus(Qt::ActiveWindowFocusReason);
}

void TfrmBazaParam::FormKeyDown(int &key)
{
    ObsluzKlawisz(key);
}

DatabaseParameters PodajParametryBazy(QWidget *parent)
{
    TfrmBazaParam frmBazaParam(parent);
    KolorujPolaEdycji(&frmBazaParam);
    frmBazaParam.ledPlik->setText(defaultDatabaseFile());
    DatabaseParameters result;
    result.modalResult = frmBazaParam.exec();
    result.server = frmBazaParam.ledSerwer->text();
    result.path = joinDatabasePath(frmBazaParam.ledSciezka->text(), frmBazaParam.ledPlik->text());
    result.user = frmBazaParam.ledUser->text();
    result.password = frmBazaParam.ledPass->text();
    return result;
}
