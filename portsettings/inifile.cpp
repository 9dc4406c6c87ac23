#include "inifile.h"

#include <QFile>
#include <QSaveFile>

namespace portsettings {

IniFile IniFile::parse(const QByteArray &text)
{
    IniFile ini;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray raw = lines.at(i);
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (i == lines.size() - 1 && raw.isEmpty())
            break; // the newline that ends the last line
        const QString line = QString::fromUtf8(raw);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
            ini.m_sections.append(Section{trimmed.mid(1, trimmed.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u';') || eq <= 0
            || line.left(eq).trimmed().isEmpty()) {
            ini.m_sections.last().lines.append(Line{{}, line});
            continue;
        }
        ini.m_sections.last().lines.append(Line{line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return ini;
}

bool IniFile::load(const QString &path)
{
    *this = IniFile{};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return false;
    const QByteArray text = file.read(kMaxFileSize + 1);
    if (text.size() > kMaxFileSize)
        return false;
    *this = parse(text);
    return true;
}

QByteArray IniFile::serialize() const
{
    QByteArray out;
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        const Section &s = m_sections.at(i);
        if (i > 0) {
            // A blank line between named sections, unless one is there already.
            if (i > 1 && !out.endsWith("\n\n"))
                out += '\n';
            out += '[' + s.name.toUtf8() + "]\n";
        }
        for (const Line &l : s.lines) {
            if (l.name.isEmpty())
                out += l.value.toUtf8() + '\n';
            else
                out += l.name.toUtf8() + '=' + l.value.toUtf8() + '\n';
        }
    }
    return out;
}

bool IniFile::save(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = serialize();
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    for (Section &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

bool IniFile::contains(const QString &section, const QString &name) const
{
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (!l.name.isEmpty() && l.name.compare(name, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

QString IniFile::value(const QString &section, const QString &name, const QString &fallback) const
{
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (!l.name.isEmpty() && l.name.compare(name, Qt::CaseInsensitive) == 0)
                return l.value;
    return fallback;
}

void IniFile::setValue(const QString &section, const QString &name, const QString &value)
{
    Section *s = findSection(section);
    if (!s) {
        m_sections.append(Section{section, {}});
        s = &m_sections.last();
    }
    for (Line &l : s->lines) {
        if (!l.name.isEmpty() && l.name.compare(name, Qt::CaseInsensitive) == 0) {
            l.value = value;
            return;
        }
    }
    // New values go after the last value of the section, before trailing blank lines.
    qsizetype at = s->lines.size();
    while (at > 0 && s->lines.at(at - 1).name.isEmpty() && s->lines.at(at - 1).value.trimmed().isEmpty())
        --at;
    s->lines.insert(at, Line{name, value});
}

void IniFile::remove(const QString &section, const QString &name)
{
    if (Section *s = findSection(section))
        s->lines.removeIf([&](const Line &l) {
            return !l.name.isEmpty() && l.name.compare(name, Qt::CaseInsensitive) == 0;
        });
}

void IniFile::removeSection(const QString &section)
{
    for (qsizetype i = m_sections.size() - 1; i > 0; --i)
        if (m_sections.at(i).name.compare(section, Qt::CaseInsensitive) == 0)
            m_sections.removeAt(i);
}

QStringList IniFile::sections() const
{
    QStringList out;
    for (const Section &s : m_sections)
        if (!s.name.isEmpty())
            out << s.name;
    return out;
}

QStringList IniFile::names(const QString &section) const
{
    QStringList out;
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (!l.name.isEmpty())
                out << l.name;
    return out;
}

} // namespace portsettings
