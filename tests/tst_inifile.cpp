/*
 * Tests TIniFile against real files in a temporary folder. Each test writes raw text with write()
 * and builds a TIniFile on path(). It then checks what the Read* methods return, or, after
 * Release() or the end of the object's scope, the exact bytes and permission bits left on disk,
 * read back with read() and modeOf(). init() deletes the file before every test and data row, so
 * no row sees another row's file. The reads() table covers name matching, number and boolean
 * parsing, trimming, comments and malformed lines; the other tests cover writing order, rewrites,
 * folder creation, owner-only modes, a failed save and leftover temporary files.
 */
#include "SysUtils.h"
#include "TestMain.h"
#include "data/IniFiles.h"

#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// Returns only the permission bits (st_mode & 0777), for example 0600 for a file only its owner
// may read and write. It returns -1 when stat fails, so a missing file compares unequal to every
// mode a test expects.
int modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}
} // namespace

// The QTemporaryDir member lives as long as the test object, so every slot works in the same
// folder; init() is what keeps the tests apart.
class TestIniFile : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Most tests use this single name in dir; the folder-creation tests build nested paths under
    // dir instead.
    QString path() const { return dir.filePath(QStringLiteral("Config.ini")); }
    // Truncate matters: a shorter text must not keep the tail of an earlier file. A failed QVERIFY
    // here returns only from this helper, so the failure is recorded but the calling test carries
    // on.
    void write(const QByteArray& text)
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    QByteArray read()
    {
        QFile f(path());
        // A missing or unreadable file reads as an empty array, the same as an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    // Runs before every test and every data row, so a row with an empty file column really starts
    // with no file on disk.
    void init() { QFile::remove(path()); }

    // kind picks the reader that reads() calls: s for ReadString, i for ReadInteger, b for
    // ReadBool. def is the default passed to it and expected is what must come back.
    void reads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QVariant>("def");
        QTest::addColumn<QVariant>("expected");
        const QByteArray basic = "[Data]\nIPAddress=10.0.0.5\nPortNumber=8080\n";
        QTest::newRow("string") << basic << "Data"
                                << "IPAddress"
                                << "s" << QVariant("x") << QVariant("10.0.0.5");
        // Section and key names match without regard to case: a lower-case section and key in the
        // file are found under Data and IPAddress.
        QTest::newRow("lower-case names") << QByteArray("[data]\nipaddress=h\n") << "Data"
                                          << "IPAddress"
                                          << "s" << QVariant("") << QVariant("h");
        QTest::newRow("absent key") << basic << "Data"
                                    << "Database"
                                    << "s" << QVariant("def") << QVariant("def");
        // An empty file column means nothing is written, so the reader finds no file and must
        // return the default 7.
        QTest::newRow("missing file") << QByteArray() << "Data"
                                      << "PortNumber"
                                      << "i" << QVariant(7) << QVariant(7);
        QTest::newRow("decimal") << basic << "Data"
                                 << "PortNumber"
                                 << "i" << QVariant(0) << QVariant(8080);
        // A 0x prefix is read as hexadecimal; this row expects 8080.
        QTest::newRow("hex") << QByteArray("[Data]\nPortNumber=0x1F90\n") << "Data"
                             << "PortNumber"
                             << "i" << QVariant(5) << QVariant(8080);
        // A prefix with no digits, like trailing letters in the next row, makes the value no
        // number at all, so the default 5 comes back rather than 0 or a partial 80.
        QTest::newRow("bare 0x") << QByteArray("[Data]\nPortNumber=0x\n") << "Data"
                                 << "PortNumber"
                                 << "i" << QVariant(5) << QVariant(5);
        QTest::newRow("80a") << QByteArray("[Data]\nPortNumber=80a\n") << "Data"
                             << "PortNumber"
                             << "i" << QVariant(5) << QVariant(5);
        QTest::newRow("negative") << QByteArray("[Data]\nResourceID=-3\n") << "Data"
                                  << "ResourceID"
                                  << "i" << QVariant(0) << QVariant(-3);
        // Any non-zero integer reads as true and zero as false; yes is not a number, so the
        // default false is returned.
        QTest::newRow("Testing 2") << QByteArray("[Data]\nTesting=2\n") << "Data"
                                   << "Testing"
                                   << "b" << QVariant(false) << QVariant(true);
        QTest::newRow("Testing 0") << QByteArray("[Data]\nTesting=0\n") << "Data"
                                   << "Testing"
                                   << "b" << QVariant(true) << QVariant(false);
        QTest::newRow("Testing yes") << QByteArray("[Data]\nTesting=yes\n") << "Data"
                                     << "Testing"
                                     << "b" << QVariant(false) << QVariant(false);
        // Whitespace is trimmed around both the key and the value.
        QTest::newRow("trimmed password") << QByteArray("[Data]\n  Password =  s3cret  \n") << "Data"
                                          << "Password"
                                          << "s" << QVariant("") << QVariant("s3cret");
        // Only the first = splits name from value; later ones stay in the value.
        QTest::newRow("value keeps later =") << QByteArray("[Data]\nUsername=a=b\n") << "Data"
                                             << "Username"
                                             << "s" << QVariant("") << QVariant("a=b");
        // When a section header repeats, in any case, its keys are not read: the first Data block
        // wins here. In the next row, a key found only in a later block falls back to the default.
        QTest::newRow("second Data ignored")
            << QByteArray("[Data]\nIPAddress=first\n[Other]\nx=1\n[DATA]\nIPAddress=second\nDatabase=db\n")
            << "Data"
            << "IPAddress"
            << "s" << QVariant("") << QVariant("first");
        QTest::newRow("second Data key absent")
            << QByteArray("[Data]\nIPAddress=first\n[Data]\nDatabase=db\n") << "Data"
            << "Database"
            << "s" << QVariant("none") << QVariant("none");
        // A key above the first header belongs to no section, so Data's IPAddress stays at the
        // default.
        QTest::newRow("before any section") << QByteArray("IPAddress=orphan\n[Data]\n") << "Data"
                                            << "IPAddress"
                                            << "s" << QVariant("d") << QVariant("d");
        // A line starting with ; is a comment, even when it looks like a key.
        QTest::newRow("comment") << QByteArray("[Data]\n;IPAddress=c\n") << "Data"
                                 << "IPAddress"
                                 << "s" << QVariant("d") << QVariant("d");
        // Leading bytes before the header and CR line ends must not stop the header or the value
        // from matching.
        QTest::newRow("CRLF and BOM") << QByteArray("\xEF\xBB\xBF[Data]\r\nIPAddress=h\r\n") << "Data"
                                      << "IPAddress"
                                      << "s" << QVariant("") << QVariant("h");
        // A line without = still defines the key with an empty value, so the default d is not
        // used.
        QTest::newRow("no = is a name without value") << QByteArray("[Data]\nIPAddress\n") << "Data"
                                                      << "IPAddress"
                                                      << "s" << QVariant("d") << QVariant("");
    }
    // The kind checks are separate ifs; each table row gives exactly one of s, i or b, so one
    // comparison runs per row.
    void reads()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, kind);
        QFETCH(QVariant, def);
        QFETCH(QVariant, expected);
        // Skipping the write keeps the missing-file row without a file, since init() already
        // removed it.
        if (!file.isEmpty()) write(file);
        TIniFile ini(path());
        if (kind == QLatin1String("s"))
            QCOMPARE(ini.ReadString(section, key, def.toString()), expected.toString());
        if (kind == QLatin1String("i"))
            QCOMPARE(ini.ReadInteger(section, key, def.toInt()), expected.toInt());
        if (kind == QLatin1String("b")) QCOMPARE(ini.ReadBool(section, key, def.toBool()), expected.toBool());
    }

    // The writes use other spellings (data, portnumber), so an existing section or key is updated
    // in place and keeps its stored spelling. The expected text also shows that an empty value
    // still creates the key and that the ; note comment and the extra blank lines are not kept.
    void writesKeepOrderAndOtherSections()
    {
        write("[Data]\nIPAddress=old\nPortNumber=1\n\n[Databases]\nCorrow=MY_CORROW\n; note\n");
        {
            TIniFile ini(path());
            ini.WriteString("data", "Username", "ann");
            ini.WriteInteger("Data", "portnumber", 8080);
            ini.WriteBool("Data", "Testing", true);
            ini.WriteString("Maps", "ApiKey", "");
            ini.Release();
        }
        // Known keys keep their place and spelling; new ones go to the end of their section, new
        // sections to the end of the file; each section ends with an empty line.
        QCOMPARE(QString::fromUtf8(read()),
                 QStringLiteral("[Data]\nIPAddress=old\nPortNumber=8080\nUsername=ann\nTesting=1\n\n"
                                "[Databases]\nCorrow=MY_CORROW\n\n[Maps]\nApiKey=\n\n"));
    }

    // An object that only reads leaves the file byte for byte as it was, spaces included. Any
    // write makes the whole file be written again in the normal form, without the spaces.
    void onlyChangedObjectsWrite()
    {
        const QByteArray original = "[Data]\n   IPAddress = spaced\n";
        write(original);
        {
            TIniFile ini(path());
            QCOMPARE(ini.ReadString("Data", "IPAddress", ""), QStringLiteral("spaced"));
        }
        QCOMPARE(read(), original);
        // Writing the same value still counts as a change and rewrites the file.
        {
            TIniFile ini(path());
            ini.WriteString("Data", "IPAddress", "spaced");
        }
        QCOMPARE(read(), QByteArray("[Data]\nIPAddress=spaced\n\n"));
    }

    // The folders a and b do not exist beforehand, so the first save must create them.
    void firstWriteCreatesFolderAndFile()
    {
        const QString nested = dir.filePath(QStringLiteral("a/b/Config.ini"));
        {
            TIniFile ini(nested);
            ini.WriteString("Data", "Database", "CR_CORROW");
            ini.Release();
        }
        QFile f(nested);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("[Data]\nDatabase=CR_CORROW\n\n"));
    }

    // The file holds the user's credentials: only its owner may read it, from its first byte, and one
    // that an older version left open to others is closed as soon as it is used.
    void fileIsTheOwnersAlone_data()
    {
        // -1 means the row starts with no file; any other value is applied with chmod after
        // write().
        QTest::addColumn<int>("before"); // -1: no file yet
        QTest::addColumn<bool>("writes");
        QTest::addColumn<int>("after");
        QTest::newRow("new file") << -1 << true << 0600;
        QTest::newRow("open to all, only read") << 0644 << false << 0600;
        QTest::newRow("open to the group, written") << 0660 << true << 0600;
        // Only group and other bits are removed: 0444 becomes 0400, so a file its owner made
        // read-only does not become writable.
        QTest::newRow("read-only stays read-only") << 0444 << false << 0400;
        QTest::newRow("already private") << 0600 << true << 0600;
    }
    // Rows with writes false still expect the tightened mode, so building a TIniFile and calling
    // Release() is enough to change it. The contents check confirms that a row which only reads
    // adds no password.
    void fileIsTheOwnersAlone()
    {
        QFETCH(int, before);
        QFETCH(bool, writes);
        QFETCH(int, after);
        if (before >= 0) {
            write("[Data]\nUsername=ann\n");
            QVERIFY(::chmod(QFile::encodeName(path()).constData(), mode_t(before)) == 0);
        }
        {
            TIniFile ini(path());
            if (writes) ini.WriteString("Data", "Password", "secret");
            ini.Release();
        }
        QCOMPARE(modeOf(path()), after);
        QCOMPARE(read().contains("Password=secret"), writes);
    }

    // The save must make each missing folder 0700 and the file 0600; dir itself is not checked.
    void foldersItMakesAreTheOwnersAlone()
    {
        const QString nested = dir.filePath(QStringLiteral("made/here/Config.ini"));
        TIniFile ini(nested);
        ini.WriteString("Data", "Username", "ann");
        ini.Release();
        QCOMPARE(modeOf(nested), 0600);
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("made/here"))), 0700);
        QCOMPARE(modeOf(dir.filePath(QStringLiteral("made"))), 0700);
    }

    // The value is 64 KiB, more than the 4096-byte limit set below, so the save is cut off
    // part-way.
    void failedSaveLeavesOldFileWhole()
    {
        const QByteArray original = "[Data]\nIPAddress=keep-me\nPortNumber=8080\n";
        write(original);
        TIniFile ini(path());
        ini.WriteString("Data", "Password", QString(64 * 1024, QLatin1Char('x')));
        // A file-size limit fails the write part-way, as a full disk would (root ignores permissions).
        struct rlimit old
        {
        };
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = 4096;
        // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it
        // makes the write return an error instead.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        bool raised = false;
        try {
            // Release() must report the failure as an EFileError whose message names the file.
            ini.Release();
        } catch (const EFileError& e) {
            raised = true;
            QVERIFY(e.Message().contains(QStringLiteral("Config.ini")));
        }
        // The limit and the handler are restored before any check, so a failing check cannot leave
        // the small limit on for later tests.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(raised);
        // The original contents survive, and no partial temporary file is left beside them.
        QCOMPARE(read(), original);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Config.ini")});
    }

    void staleTemporaryFilesGoAtTheNextSave()
    {
        write("[Data]\nIPAddress=old\n");
        // What a save killed between its two steps leaves: the new text linked under the name + "."
        // + six letters or digits, not yet renamed over the file (two kills, two leftovers).
        for (const char* name : {"Config.ini.WhEAxb", "Config.ini.q0Zr9T"}) {
            QFile f(dir.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Data]\nIPAd");
        }
        // Files of other names are not ours to remove.
        const QStringList others{QStringLiteral("Config.ini.bak"), QStringLiteral("Config.ini.AbC1234"),
                                 QStringLiteral("Config.ini.Ab-123"), QStringLiteral("Other.ini.AbC123")};
        // Seven characters, a hyphen, a .bak suffix or another base name each fall outside the
        // leftover pattern, so these files must survive.
        for (const QString& name : others) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

        TIniFile ini(path());
        ini.WriteString("Data", "IPAddress", "new");
        ini.Release();
        // Sorted because the listing below is asked for in name order.
        QStringList expected = others + QStringList{QStringLiteral("Config.ini")};
        expected.sort();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
        QCOMPARE(read(), QByteArray("[Data]\nIPAddress=new\n\n"));
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestIniFile)
#include "tst_inifile.moc"
