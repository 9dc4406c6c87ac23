#pragma once

// The two reports of the main window's report command, read back: the HTML
// report from the file it writes, the printed report printed from its preview
// to a PDF and read by pdftotext (poppler-utils).

#include "mainwindow.h"
#include "modalscript.h"
#include "wybierzrodzajrap.h"

#include <QFile>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>

namespace windowreports {

// A step that picks the report kind (0 printed, 1 HTML) and confirms it.
inline ModalScript::Step pickKind(int item)
{
    return [item](QWidget *w) {
        if (auto *dialog = qobject_cast<TfrmWybierzRodzajRap *>(w)) {
            dialog->items[item]->setChecked(true);
            dialog->BitBtn1->click();
        } else {
            w->close();
        }
    };
}

// The HTML report's text; empty when none was written.
inline QString html(TfrmMain &window)
{
    QString opened;
    const auto before = window.openReport;
    window.openReport = [&](const QString &path) { opened = path; };
    {
        ModalScript script{pickKind(1)};
        window.acRaportExecute();
    }
    window.openReport = before;
    if (opened.isEmpty())
        return {};
    QFile file(opened);
    const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    file.close();
    QFile::remove(opened);
    return text;
}

// The printed report's text as pdftotext gives it (runs of blanks made one);
// empty when nothing was printed.
inline QString printed(TfrmMain &window)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    {
        ModalScript script{pickKind(0), [&](QWidget *w) {
                               if (auto *preview = qobject_cast<QPrintPreviewDialog *>(w)) {
                                   // What the preview's print button does, to a PDF.
                                   preview->printer()->setOutputFormat(QPrinter::PdfFormat);
                                   preview->printer()->setOutputFileName(pdf);
                                   if (auto *pages = preview->findChild<QPrintPreviewWidget *>())
                                       pages->print();
                               }
                               w->close();
                           }};
        window.acRaportExecute();
    }
    if (!QFile::exists(pdf))
        return {};
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// The period as the HTML report's header and the printed title band give it.
inline QString htmlPeriod(const QString &period)
{
    return QStringLiteral("obejmuje okres od - do: ") + period + QStringLiteral("<br>");
}
inline QString printedPeriod(const QString &period)
{
    return (QStringLiteral("obejmuje okres od - do:") + period).simplified();
}

} // namespace windowreports
