#pragma once
// The settings file object: loads a whole INI file into memory, reads and writes entries, and
// rewrites the file when it is released after a write. QSettings is not used because it quotes and
// escapes values, so it would neither read nor write this file faithfully.
#include <QString>
#include <QStringList>
#include <vector>

class QFileInfo;

class TIniFile
{
public:
    // Loads the file; a missing or unreadable file reads as empty. A file open to group or others is
    // made owner-only.
    explicit TIniFile(QString fileName);
    // Writes a changed object that was not released explicitly; errors are swallowed here because a
    // destructor must not throw. Writers call Release() to see the error.
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const QString& FileName() const { return FFileName; }
    bool Modified() const { return FModified; }

    QString ReadString(const QString& section, const QString& ident, const QString& def) const;
    int ReadInteger(const QString& section, const QString& ident, int def) const;
    bool ReadBool(const QString& section, const QString& ident, bool def) const;
    bool ValueExists(const QString& section, const QString& ident) const;
    QStringList Sections() const;

    void WriteString(const QString& section, const QString& ident, const QString& value);
    void WriteInteger(const QString& section, const QString& ident, int value);
    void WriteBool(const QString& section, const QString& ident, bool value);

    // The file text as it would be written.
    QString ToText() const;
    // Replaces the contents by what loading a file of these bytes gives; for checks of the reader
    // that need no file.
    void LoadFromBytes(const QByteArray& bytes);
    // Saves a changed object atomically (the old file stays whole if the write fails) as an owner-only
    // file in an owner-only folder when it makes one, and marks it unchanged; raises EFileError when
    // the file cannot be stored. Does nothing when unchanged.
    // Temporary files that an interrupted save left beside the file are removed first.
    void Release();

private:
    struct Entry
    {
        QString name;
        QString value;
        bool hasValue;
    };
    struct Section
    {
        QString name;
        std::vector<Entry> entries;
    };
    const Section* findSection(const QString& name) const;
    const Entry* findEntry(const QString& section, const QString& ident) const;
    void load();
    static void removeStaleSaves(const QFileInfo& info);

    QString FFileName;
    std::vector<Section> FSections;
    bool FModified = false;
};

// The text of an integer entry: "0x" + hex digits, or decimal; false when it is neither.
bool IniTextToInt(const QString& text, int& value);
