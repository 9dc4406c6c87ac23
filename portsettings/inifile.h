#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace portsettings {

// A small INI text: "[section]" lines, "name=value" lines and comment lines
// starting with '#' or ';'. Names of sections and values are matched without
// regard to case; their order and the comments are kept when the text is
// written back. Lines before the first section belong to the section "".
class IniFile
{
public:
    // The largest file read; anything bigger is refused as damaged.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    static IniFile parse(const QByteArray &text);
    // False when the file is missing, unreadable or too large; the object is
    // then empty.
    bool load(const QString &path);
    QByteArray serialize() const;
    // Written through a temporary file and renamed, so a reader never sees
    // half a file. False when it could not be written.
    bool save(const QString &path) const;

    bool contains(const QString &section, const QString &name) const;
    QString value(const QString &section, const QString &name, const QString &fallback = {}) const;
    void setValue(const QString &section, const QString &name, const QString &value);
    void remove(const QString &section, const QString &name);
    void removeSection(const QString &section);

    QStringList sections() const;
    QStringList names(const QString &section) const;

private:
    struct Line
    {
        QString name;  // empty for a comment or an unreadable line kept as text
        QString value; // the value, or the whole text of a kept line
    };
    struct Section
    {
        QString name;
        QList<Line> lines;
    };

    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);

    QList<Section> m_sections{Section{}}; // the first is the section ""
};

} // namespace portsettings
