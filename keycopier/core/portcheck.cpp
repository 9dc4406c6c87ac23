#include "portcheck.h"

#include "copierglobals.h"
#include "driverinfo.h"
#include "tmex.h"

namespace {

constexpr QChar kBlank = QLatin1Char(' ');
// getToken's word number for "the rest of the text from word 4 on".
constexpr int16_t kRestOfText = 255;
constexpr int kRestFromWord = 4;

const QString &noDevicePrefix()
{
    static const QString text = QStringLiteral("Brak urządzenia na wskazanym porcie    ");
    return text;
}

bool noSavedPort()
{
    return SavedPortNum == -1 || SavedPortType == -1;
}

} // namespace

QString getToken(const QString &text, int16_t n)
{
    int word = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool starts = text.at(i) != kBlank && (i == 0 || text.at(i - 1) == kBlank);
        if (!starts)
            continue;
        ++word;
        if (n == kRestOfText && word == kRestFromWord)
            return text.mid(i);
        if (word == n) {
            qsizetype end = i;
            while (end < text.size() && text.at(end) != kBlank)
                ++end;
            return text.mid(i, end - i);
        }
    }
    return {};
}

QString noDriverText()
{
    return QStringLiteral("BŁĄD, brak strowników Tocklet-TMEX ");
}

QString noSessionText(const QString &portText)
{
    return noDevicePrefix() + portText + QStringLiteral("\n\r\n\r") + QStringLiteral("Proszę zweryfikować ustawienia. ")
           + QStringLiteral("\n\r");
}

QString busFailedText(const QString &portText)
{
    return noDevicePrefix() + portText + QStringLiteral("\n\r") + QStringLiteral("Proszę sprawdzić usawienia")
           + QStringLiteral("\n\r");
}

PortFormCore::PortFormCore(PortFormView *view, CopierMessages *messages) : m_view(view), m_messages(messages) {}

PortFormCore::~PortFormCore()
{
    endCheckSession();
}

void PortFormCore::endCheckSession()
{
    if (m_checkSession <= 0)
        return;
    TMEndSession(m_checkSession);
    if (SessionHandle == m_checkSession)
        SessionHandle = 0;
    m_checkSession = 0;
}

void PortFormCore::FormCreate()
{
    Tabs.clear();
    TabPortTypes.fill(0);
    for (int16_t type : {int16_t(0), int16_t(1)}) {
        QString description;
        if (portTypeDescription(type, &description) > 0) {
            TabPortTypes[std::size_t(Tabs.size())] = type;
            Tabs << kBlank + getToken(description, 1) + kBlank;
        }
    }
    TabIndex = Tabs.isEmpty() ? -1 : 0;
    if (Tabs.isEmpty()) {
        if (m_messages) {
            m_messages->beep(CopierBeep::Default);
            m_messages->messageBox(noDriverText(), CopierIcon::Error, CopierButtons::Ok);
        }
        terminateApplication();
        return;
    }
    if (noSavedPort()) {
        DialogPortNum = 1;
        DialogPortType = 1;
    } else {
        DialogPortNum = SavedPortNum;
        DialogPortType = SavedPortType;
    }
    TabChanging = false;
    Cancelled = false;
    PortText.clear();
    NoValidPort = true;
}

bool PortFormCore::SelectPort(int16_t number, int16_t type)
{
    for (int i = 0; i < kTabSlots; ++i) {
        if (TabPortTypes[std::size_t(i)] != type)
            continue;
        if (i != TabIndex) {
            TabChanging = true;
            if (i < Tabs.size()) {
                TabIndex = i;
                if (m_view)
                    m_view->tabSelected(i);
                TabChanging = false;
            } else {
                DialogPortNum = 1;
                DialogPortType = TabPortTypes[0];
                TabChanging = false;
                return false;
            }
        }
        QString description;
        if (portTypeDescription(type, &description) <= 0)
            continue;
        const QString upper = description.toUpper();
        if (upper.contains(QLatin1String("COM")))
            PortTypeLabel = QStringLiteral("COM");
        else if (upper.contains(QLatin1String("LPT")))
            PortTypeLabel = QStringLiteral("LPT");
        else
            PortTypeLabel = getToken(description, 0);
        AdapterLabel = getToken(description, 1);
        VersionLabel = getToken(description, 2);
        DateLabel = getToken(description, 3);
        MessureLabel = getToken(description, kRestOfText);
        if (m_view)
            m_view->descriptionChanged();
        PortNumSpin = qBound(kPortNumMin, int(number), kPortNumMax);
        if (m_view)
            m_view->portNumberChanged(PortNumSpin);
        return true;
    }
    return false;
}

QString PortFormCore::portTextOf(int16_t portNum) const
{
    return kBlank + AdapterLabel + QStringLiteral(" <") + PortTypeLabel + QString::number(portNum) + QLatin1Char('>');
}

int16_t PortFormCore::busTest() const
{
    int good = 0;
    for (int i = 0; i < kResetCount; ++i) {
        const uint32_t before = GetTickCount();
        const int16_t result = TMTouchReset(SessionHandle);
        const uint32_t elapsed = GetTickCount() - before; // modulo 2^32
        if (result >= 0 && result <= 2 && elapsed <= kResetLimitMs)
            ++good;
    }
    return good > 10 ? 1 : 2;
}

int16_t PortFormCore::checkAdapter()
{
    int16_t r = TMSetup(SessionHandle);
    if (r == 0) {
        for (int i = 0; i < 3; ++i)
            r = TMSetup(SessionHandle);
    }
    if (r == 1 || r == 2)
        r = busTest();
    endCheckSession();
    return r;
}

bool PortFormCore::CheckPort()
{
    bool result = false;
    // Set back to another step while step 4 was due (the port menu command
    // during the check): the port is let go before the check starts again.
    if (PortCheckState != 4)
        endCheckSession();
    switch (PortCheckState) {
    case 1:
        SelectPort(DialogPortNum, DialogPortType);
        PortCheckState = 2;
        if (m_view && !m_view->dialogVisible())
            m_view->showModal();
        break;
    case 2:
        if (Cancelled) {
            Cancelled = false;
            result = true;
        } else if (!(m_view && m_view->dialogVisible())) {
            TryCount = 0;
            MaxTries = 10;
            PortCheckState = 3;
        }
        break;
    case 3:
        if (!SelectPort(DialogPortNum, DialogPortType)) {
            DialogPortNum = 1;
            DialogPortType = TabPortTypes[0];
            PortCheckState = 1;
            break;
        }
        PortText = portTextOf(DialogPortNum);
        SessionHandle = TMExtendedStartSession(DialogPortNum, DialogPortType, nullptr);
        if (SessionHandle > 0) {
            m_checkSession = SessionHandle;
            TryCount = 0;
            PortCheckState = 4;
        } else if (++TryCount > MaxTries) {
            ErrorText = noSessionText(PortText);
            PortCheckState = 10;
        }
        break;
    case 4:
        if (m_checkSession <= 0) { // let go while the check was left: open it again
            PortCheckState = 3;
            break;
        }
        SessionHandle = m_checkSession;
        if (checkAdapter() == 1) {
            SavedPortNum = DialogPortNum;
            SavedPortType = DialogPortType;
            NoValidPort = false;
            result = true;
        } else {
            ErrorText = busFailedText(PortText);
            PortCheckState = 10;
        }
        break;
    case 10: {
        if (setIdleTimer)
            setIdleTimer(false);
        CopierAnswer answer = CopierAnswer::Cancel;
        if (m_messages) {
            m_messages->beep(CopierBeep::Error);
            answer = m_messages->messageBox(ErrorText, CopierIcon::Error, CopierButtons::RetryCancel);
        }
        if (answer == CopierAnswer::Retry) {
            PortCheckState = 1;
        } else if (noSavedPort() || NoValidPort) {
            terminateApplication();
        } else {
            result = true;
            SelectPort(SavedPortNum, SavedPortType);
            PortText = portTextOf(SavedPortNum);
        }
        if (setIdleTimer)
            setIdleTimer(true);
        break;
    }
    default:
        break;
    }
    return result;
}

int16_t PortFormCore::selectedTabType() const
{
    // With no tab selected the first tab's type is taken.
    const int index = TabIndex >= 0 && TabIndex < kTabSlots ? TabIndex : 0;
    return TabPortTypes[std::size_t(index)];
}

void PortFormCore::OkButtonClick()
{
    DialogPortNum = int16_t(PortNumSpin);
    DialogPortType = selectedTabType();
    if (m_view)
        m_view->hideDialog();
}

void PortFormCore::CancelButtonClick()
{
    if (noSavedPort() || NoValidPort) {
        terminateApplication();
        return;
    }
    Cancelled = true;
    if (m_view)
        m_view->hideDialog();
}

void PortFormCore::DeviceTabChange(int newTab)
{
    TabIndex = newTab;
    if (!TabChanging && newTab >= 0 && newTab < kTabSlots)
        SelectPort(1, TabPortTypes[std::size_t(newTab)]);
}
