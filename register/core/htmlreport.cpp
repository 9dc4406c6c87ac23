#include "htmlreport.h"

#include "numberpattern.h"
#include "reportrows.h"
#include "tdm.h"

#include <QDir>
#include <QIODevice>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <stdexcept>

namespace htmlreport {

namespace {

using tankowania::Column;

// The report's columns in the grid's order.
constexpr Column kColumns[kColumnCount] = {tankowania::OZNURZ,  tankowania::NRURZ,    tankowania::STLICZYDLA,
                                           tankowania::DATAGODZ, tankowania::NRUZYTK, tankowania::PRZEBIEG,
                                           tankowania::NRREJ,   tankowania::OPERATOR};

constexpr qsizetype kFlushSize = 1 << 16;

const QRegularExpression &addressPattern()
{
    static const QRegularExpression re(QStringLiteral("(?:https?://|ftp://|news:|mailto:)\\S+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

void escapeInto(QString &out, QStringView text)
{
    for (QChar c : text) {
        switch (c.unicode()) {
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '&': out += QLatin1String("&amp;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
}

// Whether the text holds a markup character or may hold an address.
bool needsWork(const QString &text)
{
    bool colon = false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '<' || u == '>' || u == '&' || u == '"' || u == '\'')
            return true;
        colon = colon || u == ':';
    }
    return colon
        && (text.contains(QLatin1String("://")) || text.contains(QLatin1String("news:"), Qt::CaseInsensitive)
            || text.contains(QLatin1String("mailto:"), Qt::CaseInsensitive));
}

} // namespace

QString title()
{
    return QStringLiteral("Raport Tankowań");
}

QString escape(const QString &text)
{
    if (!needsWork(text))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    qsizetype pos = 0;
    auto it = addressPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        escapeInto(out, QStringView(text).mid(pos, m.capturedStart() - pos));
        QString address;
        escapeInto(address, m.capturedView());
        out += QLatin1String("<a href=\"") + address + QLatin1String("\">") + address + QLatin1String("</a>");
        pos = m.capturedEnd();
    }
    escapeInto(out, QStringView(text).mid(pos));
    return out;
}

QString header(const Filtry &f)
{
    return QStringLiteral("<B>RAPORT TANKOWAŃ</B><br>obejmuje okres od - do: ") + escape(f.FiltrOkres)
        + QStringLiteral("<br>") + QStringLiteral("Dystrybutor: ") + escape(f.FiltrDystrybutor)
        + QStringLiteral("&nbsp&nbsp&nbsp&nbspPojazd: ") + escape(f.FiltrPojazd)
        + QStringLiteral("&nbsp&nbsp&nbsp&nbspOperator / Kierowca: ") + escape(f.FiltrOperator)
        + QStringLiteral("<br>") + QStringLiteral("<center>");
}

QString fieldName(const fb::Dataset &list, int index)
{
    if (index < 0 || index >= kColumnCount)
        return QString();
    const int field = list.fieldIndex(QString(tankowania::fieldName(kColumns[index])));
    return field >= 0 ? list.displayLabel(field) : QString();
}

QString footer(Decimal2 sumaWskazan)
{
    return QStringLiteral("</center><B><I>PODSUMOWANIE</I></B><BR><pre>Suma wskazań liczydła: ")
        + formatNumber(sumaWskazan, u"# ### ##0.00") + QStringLiteral("<br></pre>")
        + QStringLiteral("<hr><center><font size=1>") + QStringLiteral("</font></center><hr>");
}

std::array<QString, kColumnCount> cells(const ReportRows &rows, Decimal2 &sumaWskazan)
{
    std::array<QString, kColumnCount> out;
    for (int i = 0; i < kColumnCount; ++i) {
        const QVariant &v = rows.value(kColumns[i]);
        if (!v.isValid()) {
            out[i] = QStringLiteral("---");
        } else if (kColumns[i] == tankowania::STLICZYDLA) {
            const Decimal2 reading = v.value<Decimal2>();
            out[i] = formatNumber(reading, u"##0.00");
            sumaWskazan += reading;
        } else if (kColumns[i] == tankowania::DATAGODZ) {
            out[i] = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        } else {
            out[i] = v.toString();
        }
    }
    return out;
}

Writer::Writer(QIODevice &out)
    : m_out(out)
{
    m_buffer.reserve(kFlushSize + 4096);
}

Writer::~Writer() = default;

void Writer::appendEscaped(const QString &text)
{
    if (needsWork(text))
        append(escape(text));
    else
        append(text);
}

void Writer::begin(const QString &docTitle, const QString &headerMarkup, const QStringList &titles)
{
    append(QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>"));
    appendEscaped(docTitle);
    append(QStringLiteral(
        "</title>\n</head>\n"
        "<body bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#FF0000\" vlink=\"#00FFFF\" alink=\"#0000FF\">\n"
        "<font face=\"Arial,Helvetica\">\n"));
    append(headerMarkup);
    append(QStringLiteral("\n<hr>\n<table width=\"100%\" border=\"1\" bgcolor=\"#CFFFFF\" "
                          "style=\"color:#000000;font-family:Arial,Helvetica\">\n<tr bgcolor=\"#C0C0C0\">"));
    for (const QString &t : titles) {
        append(QStringLiteral("<th><b>"));
        appendEscaped(t);
        append(QStringLiteral("</b></th>"));
    }
    append(QStringLiteral("</tr>\n"));
}

void Writer::row(const std::array<QString, kColumnCount> &cells)
{
    m_buffer += "<tr>";
    for (const QString &c : cells) {
        m_buffer += "<td>";
        appendEscaped(c);
        m_buffer += "</td>";
    }
    m_buffer += "</tr>\n";
    if (m_buffer.size() >= kFlushSize)
        flush();
}

void Writer::end(const QString &footerMarkup)
{
    append(QStringLiteral("</table>\n<hr>\n"));
    append(footerMarkup);
    append(QStringLiteral("\n</font>\n</body>\n</html>\n"));
    flush();
}

void Writer::flush()
{
    if (m_buffer.isEmpty())
        return;
    if (m_out.write(m_buffer) != m_buffer.size())
        throw std::runtime_error((QStringLiteral("Nie można zapisać raportu HTML: ") + m_out.errorString()).toStdString());
    m_buffer.clear();
}

Result generate(TDM &dm, const Filtry &filtry, const QString &folder)
{
    ReportRows rows(dm);
    return generate(dm.dstTankowania, rows, filtry, folder);
}

Result generate(const fb::Dataset &list, ReportRows &rows, const Filtry &filtry, const QString &folder)
{
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("RaportXXXXXX.HTML")));
    file.setAutoRemove(false);
    if (!file.open())
        throw std::runtime_error(
            (QStringLiteral("Nie można utworzyć raportu HTML w folderze ") + folder + QStringLiteral(": ")
             + file.errorString()).toStdString());
    Result result;
    result.path = file.fileName();
    try {
        Writer writer(file);
        QStringList titles;
        for (int i = 0; i < kColumnCount; ++i)
            titles << fieldName(list, i);
        writer.begin(title(), header(filtry), titles);
        while (rows.next()) {
            writer.row(cells(rows, result.sumaWskazan));
            ++result.rows;
        }
        writer.end(footer(result.sumaWskazan));
        if (!file.flush())
            throw std::runtime_error((QStringLiteral("Nie można zapisać raportu HTML: ") + file.errorString()).toStdString());
    } catch (...) {
        file.remove();
        throw;
    }
    return result;
}

} // namespace htmlreport
