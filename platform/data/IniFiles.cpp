/*
 * Loads an INI file into a list of sections, each a list of entries in file order, and answers
 * reads and writes from that list with names compared case-insensitively. LoadFromBytes is the
 * only parser, reached from the constructor through load. ToText is the only writer, used by
 * Release, which saves only after a write has set FModified. Integers are read as hex or decimal
 * through IniTextToInt but always written as decimal.
 */
#include "data/IniFiles.h"

#include "Paths.h"
#include "SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
QString trimRight(const QString& s)
{
    int n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}
QString trimLeft(const QString& s)
{
    int i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    return s.mid(i);
}
} // namespace

bool IniTextToInt(const QString& text, int& value)
{
    bool ok = false;
    qint64 v = 0;
    if (text.size() > 2 && text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        // A sign after the prefix still parses, so "0x-1" gives -1, which the range check below
        // then refuses.
        v = text.mid(2).toLongLong(&ok, 16);
        // Hex text stands for the 32-bit pattern, so 0xFFFFFFFF reads as -1.
        if (ok && (v < 0 || v > 0xFFFFFFFFLL)) ok = false;
        if (ok) v = qint32(quint32(v));
    } else {
        v = text.toLongLong(&ok, 10);
        // Decimal must fit int itself: "4294967295" fails here although "0xFFFFFFFF" reads as -1.
        if (ok && (v < INT_MIN || v > INT_MAX)) ok = false;
    }
    if (ok) value = int(v);
    return ok;
}

TIniFile::TIniFile(QString fileName) : FFileName(std::move(fileName))
{
    load();
}

// Release raises EFileError when the save fails; it is caught here, so a change that cannot be
// saved is dropped without a word.
TIniFile::~TIniFile()
{
    try {
        Release();
    } catch (...) {
    }
}

void TIniFile::load()
{
    QFile f(FFileName);
    if (!f.open(QIODevice::ReadOnly)) return;
    // The file holds credentials: one that an older version left readable by others is closed to
    // them as soon as it is used.
    RestrictToOwner(FFileName);
    LoadFromBytes(f.readAll());
}

void TIniFile::LoadFromBytes(const QByteArray& bytes)
{
    // Replaces everything, including written but unsaved entries; FModified is left as it was.
    FSections.clear();
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    Section* current = nullptr;
    bool skipping = false;
    // Splitting on '\n' alone also serves CRLF files, because trimmed() drops the trailing '\r'.
    const auto lines = text.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // Blank lines and ';' comments are not kept, so a saved file loses them.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // A second header of a known section: its lines are ignored up to the next header.
            skipping = findSection(name) != nullptr;
            if (!skipping) {
                // current is taken after the push_back, so growing FSections never leaves it
                // pointing into the old storage.
                FSections.push_back({name, {}});
                current = &FSections.back();
            }
            continue;
        }
        if (skipping || !current) continue;
        const int eq = line.indexOf(QLatin1Char('='));
        // Lines before the first header have no section and are dropped. A line without '=' is
        // kept as a bare name and written back as one. Only the first '=' splits the line, so "a =
        // b=c" gives the name "a" and the value "b=c".
        if (eq < 0)
            current->entries.push_back({line, QString(), false});
        else
            current->entries.push_back({trimRight(line.left(eq)), trimLeft(line.mid(eq + 1)), true});
    }
}

const TIniFile::Section* TIniFile::findSection(const QString& name) const
{
    for (const Section& s : FSections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

// When an ident appears twice in a section, the first one is the one read here and the one
// WriteString changes.
const TIniFile::Entry* TIniFile::findEntry(const QString& section, const QString& ident) const
{
    const Section* s = findSection(section);
    if (!s) return nullptr;
    for (const Entry& e : s->entries)
        if (e.name.compare(ident, Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}

QString TIniFile::ReadString(const QString& section, const QString& ident, const QString& def) const
{
    const Entry* e = findEntry(section, ident);
    return e ? e->value : def;
}

int TIniFile::ReadInteger(const QString& section, const QString& ident, int def) const
{
    const Entry* e = findEntry(section, ident);
    int v = def;
    if (e && IniTextToInt(e->value, v)) return v;
    return def;
}

bool TIniFile::ReadBool(const QString& section, const QString& ident, bool def) const
{
    return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

bool TIniFile::ValueExists(const QString& section, const QString& ident) const
{
    return findEntry(section, ident) != nullptr;
}

QStringList TIniFile::Sections() const
{
    QStringList out;
    for (const Section& s : FSections)
        out << s.name;
    return out;
}

void TIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
    Section* s = const_cast<Section*>(findSection(section));
    if (!s) {
        // A new section keeps the caller's spelling; an existing one keeps the spelling it had in
        // the file.
        FSections.push_back({section, {}});
        s = &FSections.back();
    }
    Entry* e = nullptr;
    for (Entry& x : s->entries)
        if (x.name.compare(ident, Qt::CaseInsensitive) == 0) {
            e = &x;
            break;
        }
    if (e) {
        e->value = value;
        e->hasValue = true;
    } else {
        s->entries.push_back({ident, value, true});
    }
    // Set even when the value is unchanged, so Release still rewrites the file.
    FModified = true;
}

void TIniFile::WriteInteger(const QString& section, const QString& ident, int value)
{
    WriteString(section, ident, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
    WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TIniFile::ToText() const
{
    QString out;
    for (const Section& s : FSections) {
        out += QLatin1Char('[') + s.name + QLatin1String("]\n");
        for (const Entry& e : s.entries)
            out += e.hasValue ? e.name + QLatin1Char('=') + e.value + QLatin1Char('\n')
                              : e.name + QLatin1Char('\n');
        out += QLatin1Char('\n');
    }
    return out;
}

void TIniFile::removeStaleSaves(const QFileInfo& info)
{
    // A save killed before its rename leaves its temporary file: the name + "." + six letters or digits.
    static const QRegularExpression tail(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    const QString name = info.fileName();
    const QDir folder = info.absoluteDir();
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // For "settings.ini", the name "settings.ini.a1B2c3" is 7 characters longer and matches,
        // so it is removed; "settings.ini.bak" is only 4 longer and stays.
        if (entry.size() == name.size() + 7 && entry.startsWith(name) &&
            tail.match(entry.mid(name.size())).hasMatch())
            QFile::remove(folder.filePath(entry));
    }
}

void TIniFile::Release()
{
    if (!FModified) return;
    const QFileInfo info(FFileName);
    if (!MakeOwnerOnlyPath(info.absolutePath()))
        throw EFileError(
            QStringLiteral("Cannot create file \"%1\". The folder cannot be made.").arg(FFileName));
    removeStaleSaves(info);
    // Written beside the old file and renamed over it, so a crash or a full disk never leaves half a
    // file; owner-only, since it holds credentials.
    QString error;
    if (!WriteOwnerOnlyFile(FFileName, ToText().toUtf8(), error))
        throw EFileError(QStringLiteral("Cannot write file \"%1\". %2").arg(FFileName, error));
    // Cleared only after a successful write, so after a failed Release the object is still changed
    // and the destructor tries once more.
    FModified = false;
}
