#pragma once

// The copier's about box: the copy tool's name and version, the driver's
// version text and one line per installed port type. Filled once, when it
// is created; OK hides it and it can be shown again unchanged.

#include <QDialog>

class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

class TAboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit TAboutBox(QWidget *parent = nullptr);

    QFrame *Panel;
    QLabel *ProgramIcon;
    QLabel *ProductName;
    QLabel *Version;
    QLabel *TMEXLabel;
    QListWidget *VersionList;
    QPushButton *OKButton;

    void OKButtonClick();

private:
    void FormCreate();

    // The program name that follows " Informacje o " in the caption; the
    // library keeps it empty.
    QString m_programName;
};
