// The photo library on the desktop: JPEG files in the app's album folder, never overwriting a photo,
// and failures raised with their reason.
#include "SysUtils.h"
#include "TestMain.h"
#include "device/PhotoLibrary.h"

#include <QDateTime>
#include <QDir>
#include <QImageReader>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {
// Returns only the permission bits of the path (owner, group and others, masked with 0777), so a
// result compares directly with 0600 or 0700. It returns -1 when stat fails, which matches
// neither.
int modeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Builds a w by h image filled with one colour. The default RGB32 has no alpha channel, so callers
// pass ARGB32 when they need transparent pixels.
QImage picture(int w, int h, QColor color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(color);
    return image;
}

// Returns the whole file, or an empty array when the file cannot be opened. A missing file then
// shows up as a failed comparison rather than stopping the test early.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// The library object lasts for the whole run, but init() creates a new temporary folder and points
// the album at it before each test. A folder set by one test (as failures() does) therefore never
// carries over to the next.
class TestPhotoLibrary : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    TPhotoLibrary library;
    // The album sits two levels below the temporary folder. This lets savesJpegIntoTheAlbum check
    // the modes of both folders the save has to create.
    QString albumPath() const { return dir->filePath(QStringLiteral("Pictures/Brindle")); }

private Q_SLOTS:
    void init()
    {
        // Replacing the pointer destroys the previous QTemporaryDir, which removes that folder and
        // everything saved in it.
        dir = std::make_unique<QTemporaryDir>();
        library.SetAlbumFolder(albumPath());
    }

    void serviceAndDefaultAlbum()
    {
        QVERIFY(PhotoLibraryService());
        // The service is expected to be one shared instance: two calls give the same pointer.
        QCOMPARE(PhotoLibraryService(), PhotoLibraryService());
        TPhotoLibrary fresh;
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QCOMPARE(fresh.AlbumFolder(), QDir(pictures).filePath(QStringLiteral("Brindle")));
        fresh.SetAlbumFolder(dir->path());
        // An empty folder name restores the default, even after another folder was set.
        fresh.SetAlbumFolder(QString()); // back to the default
        QCOMPARE(fresh.AlbumFolder(), QDir(pictures).filePath(QStringLiteral("Brindle")));
    }

    void savesJpegIntoTheAlbum()
    {
        // The album does not exist yet, so this save must create both Pictures and Brindle.
        QVERIFY(!QFileInfo::exists(albumPath()));
        const QString path = library.AddImageToSavedPhotosAlbum(picture(640, 480, QColor(200, 40, 40)));
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), QDir(albumPath()).absolutePath());
        // The expected name is the prefix, an eight-digit date, a six-digit time and a counter.
        QVERIFY2(QRegularExpression(QStringLiteral("^Brindle-\\d{8}-\\d{6}-\\d+\\.jpg$"))
                     .match(info.fileName())
                     .hasMatch(),
                 qPrintable(info.fileName()));
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage back = reader.read();
        QCOMPARE(back.size(), QSize(640, 480));
        const QColor c = back.pixelColor(320, 240);
        // JPEG is lossy, so each channel may drift by up to 7 from the colour that was written.
        QVERIFY2(qAbs(c.red() - 200) < 8 && qAbs(c.green() - 40) < 8 && qAbs(c.blue() - 40) < 8,
                 qPrintable(c.name()));
        // Photos of customers' sites are the user's alone, and so are the folders made for them.
        QCOMPARE(modeOf(path), 0600);
        // Every folder the save created is expected to be private to its owner, not only the file.
        QCOMPARE(modeOf(albumPath()), 0700);
        QCOMPARE(modeOf(dir->filePath(QStringLiteral("Pictures"))), 0700);
    }

    void neverOverwrites()
    {
        // Photos already there under the names this second (and the next) would get.
        QVERIFY(QDir().mkpath(albumPath()));
        // Files are placed under both this second and the next, each with counter 1. If the clock
        // ticks over during the three saves, they still meet a name that is already taken.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList existing;
        for (int s = 0; s < 2; ++s) {
            const QString name = QStringLiteral("Brindle-%1-1.jpg")
                                     .arg(now.addSecs(s).toString(QStringLiteral("yyyyMMdd-hhmmss")));
            QFile f(QDir(albumPath()).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("an earlier photo");
            existing << f.fileName();
        }
        QSet<QString> saved;
        for (int i = 0; i < 3; ++i)
            saved << library.AddImageToSavedPhotosAlbum(picture(32, 32, Qt::green));
        QCOMPARE(saved.size(), 3);
        for (const QString& path : existing) {
            QVERIFY(!saved.contains(path));
            QCOMPARE(readAll(path), QByteArray("an earlier photo"));
        }
        // The 2 earlier files plus the 3 new saves make 5.
        QCOMPARE(QDir(albumPath()).entryList(QDir::Files).size(), 5);
    }

    // JPEG has no transparency: see-through parts come out white, not black.
    void transparentPictureSavedOnWhite()
    {
        const QString path =
            library.AddImageToSavedPhotosAlbum(picture(64, 64, Qt::transparent, QImage::Format_ARGB32));
        // A lightness above 240 means near white. Transparent pixels flattened onto black would
        // give about 0.
        QVERIFY(QImage(path).pixelColor(32, 32).lightness() > 240);
    }

    // Each row gives a setup key and the text the error message must contain.
    void failures_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("album folder is a file") << "file"
                                                << "a-file";
        QTest::newRow("inside a file") << "under-file"
                                       << "a-file";
        QTest::newRow("no picture") << "null"
                                    << "no picture";
    }
    void failures()
    {
        QFETCH(QString, setup);
        QFETCH(QString, mentions);
        // The blocking file is made in every row. The "null" row never uses it as a folder, but
        // still checks that it is left untouched.
        const QString blocker = dir->filePath(QStringLiteral("a-file"));
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        if (setup == "file") library.SetAlbumFolder(blocker);
        // A folder below a regular file can never be created, so the save must fail while making
        // the path.
        if (setup == "under-file") library.SetAlbumFolder(blocker + QStringLiteral("/Brindle"));
        const QImage image = setup == "null" ? QImage() : picture(16, 16, Qt::red);
        try {
            library.AddImageToSavedPhotosAlbum(image);
            QFAIL("no error raised");
        } catch (const Exception& e) {
            QVERIFY2(e.Message().contains(mentions), qPrintable(e.Message()));
        }
        // The failed save must not have written over the file that was in its way.
        QCOMPARE(readAll(blocker), QByteArray("x"));
    }

    // A full disk says so, with the file's name; a write refused for another reason gives the system's
    // reason, never "Unknown error". The device that is always full stands in for a full disk.
    void writeFailuresNameTheFile_data()
    {
        QTest::addColumn<int>("size");
        // 200000 bytes go past the file's buffer, so the device refuses them during the write
        // itself. 3 bytes stay buffered, and the failure only appears when the buffer is flushed.
        QTest::newRow("full at the first write") << 200 * 1000; // past the file's buffer: written at once
        QTest::newRow("full when the buffer goes out") << 3;
    }
    void writeFailuresNameTheFile()
    {
        QFETCH(int, size);
        QFile full(QStringLiteral("/dev/full"));
        if (!full.open(QIODevice::WriteOnly)) QSKIP("this system has no /dev/full");
        try {
            WritePhotoFile(full, QByteArray(size, 'x'));
            QFAIL("no error raised");
        } catch (const Exception& e) {
            // Both rows must give the same message, wherever the failure was detected.
            QCOMPARE(e.Message(), QStringLiteral("The disk is full: /dev/full could not be written."));
        }
        // WritePhotoFile closes the file even when it raises.
        QVERIFY(!full.isOpen());
    }

    // Past the file-size limit the system stops the write part-way (root too): the photo is not kept
    // half-written, and the message says which file and why.
    void photoPastTheFileSizeLimit()
    {
        // Pixel values that vary this much keep the JPEG larger than the 4096-byte limit set
        // below. A plain colour could compress to fit under it.
        QImage noise(400, 300, QImage::Format_RGB32);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
        QVERIFY(QDir().mkpath(albumPath()));
        rlimit before{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        // With SIGXFSZ ignored, writing past the limit makes the write fail with an error instead
        // of killing the process.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // else the write ends the process
        rlimit limit = before;
        limit.rlim_cur = 4096;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &limit) == 0);
        QString message;
        try {
            library.AddImageToSavedPhotosAlbum(noise);
        } catch (const Exception& e) {
            message = e.Message();
        }
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY2(message.startsWith(QStringLiteral("Cannot write ") + QDir::toNativeSeparators(albumPath()) +
                                    QStringLiteral("/Brindle-")),
                 qPrintable(message));
        // The message ends with the system's own text for a write past the file-size limit.
        QVERIFY2(message.endsWith(QStringLiteral(".jpg: File too large")), qPrintable(message));
        // Hidden files are listed too, so a half-written or temporary file left behind would also
        // fail this check.
        QCOMPARE(QDir(albumPath()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestPhotoLibrary)
#include "tst_photolibrary.moc"
