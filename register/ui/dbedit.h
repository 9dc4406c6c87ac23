#pragma once

#include <QComboBox>
#include <QLineEdit>

// A data-aware edit: a line edit bound to one field of a dataset, named by
// `DataField`. Windows that edit a row place these; `KolorujPolaEdycji` colours
// exactly this class.
class TDBEdit : public QLineEdit
{
    Q_OBJECT
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
public:
    explicit TDBEdit(QWidget *parent = nullptr)
        : QLineEdit(parent)
    {
    }

    QString dataField() const { return m_dataField; }
    void setDataField(const QString &field) { m_dataField = field; }

private:
    QString m_dataField;
};

// A data-aware drop-down: free text, or a pick from its list, bound to one
// field named by `DataField`.
class TDBComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
public:
    explicit TDBComboBox(QWidget *parent = nullptr)
        : QComboBox(parent)
    {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
    }

    QString dataField() const { return m_dataField; }
    void setDataField(const QString &field) { m_dataField = field; }

private:
    QString m_dataField;
};
