// Attached documents: the reply and file-name rules, the viewer, and the road from a truss job's
// attachment grid through the stand-in server to a page on screen.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "CaptureClientdm.h"
#include "Frames.Brindle.h"
#include "Paths.h"
#include "SecurityClientdm.h"
#include "SysUtils.h"
#include "data/PdfDocuments.h"
#include "device/BarcodeReader.h"
#include "device/CredentialStore.h"
#include "ui/DBGrid.h"
#include "ui/PdfViewer.h"
#include "xPlat.OpenPDF.h"

#include <QAbstractScrollArea>
#include <QDir>
#include <QDirIterator>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>

namespace {
QByteArray sampleDocument(const QString& name = QStringLiteral("TGC21045-truss-layout.pdf"))
{
    // Documents come from the resource folder. A missing resource gives an empty array rather than
    // an error, so a comparison against it fails instead of crashing; initTestCase checks the
    // default one starts with %PDF-.
    QFile f(QStringLiteral(":/serverdata/documents/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QList<QWidget*> viewers()
{
    // Only visible top-level forms named PDFViewerForm count, so a hidden form still waiting for
    // deletion is not taken for an open viewer.
    QList<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("PDFViewerForm") && w->isVisible()) out << w;
    return out;
}

void closeViewers()
{
    // Each viewer is deleted outright, not closed, so the next test's viewers() count starts from
    // zero.
    for (QWidget* w : viewers())
        delete w;
}

// Dark pixels: text and lines of a drawn page (the view's own background and the page are light).
bool showsInk(QWidget* viewer)
{
    // Only the scroll area's viewport is grabbed when there is one, so frames and scroll bars are
    // not counted. Every second pixel in both directions is sampled, a quarter of them, and a
    // sample with a gray value below 80 out of 255 is ink. For example, a 400 by 300 viewport
    // gives 200 × 150 = 30000 samples, and more than 20 dark ones mean the page has been drawn.
    auto* view = viewer->findChild<TPdfViewer*>(QStringLiteral("Browser"));
    if (!view) return false;
    auto* area = view->findChild<QAbstractScrollArea*>();
    const QImage shot = (area ? area->viewport() : static_cast<QWidget*>(view))->grab().toImage();
    int ink = 0;
    for (int y = 0; y < shot.height(); y += 2)
        for (int x = 0; x < shot.width(); x += 2)
            if (qGray(shot.pixel(x, y)) < 80) ++ink;
    return ink > 20;
}

int modeOf(const QString& path)
{
    struct stat st
    {
    };
    // Only the permission bits are kept, e.g. 0600 for owner read and write. A failed stat gives
    // -1, which no expected mode can equal.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QStringList filesUnder(const QString& folder)
{
    QStringList out;
    // Only files are listed, hidden ones included, at any depth and as full paths. Sorting lets
    // two listings be compared by removing one from the other.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}
} // namespace

// One signed-in client form serves every test. initTestCase creates it, init and cleanup clear
// message-box text, queued server faults and open viewers between tests, and cleanupTestCase
// destroys it. Slots run in declaration order, and the session-ending test relies on being last.
class TestOpenPdf : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    // Holds files that the open tests write directly; the folder goes with the test object.
    QTemporaryDir scratch;
    // Valid only once initTestCase has set form.
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }
    BrindleServer& server() const { return Fixture::Server(); }
    // The attachment table the grid dbgImage shows. Tests that edit its rows call CancelUpdates
    // afterwards, so later tests see the rows as the scan loaded them.
    TFDMemTable* documents() const { return dmCaptureClient->FDMTTGCAttachments; }

    void scanTruss(const QString& reference)
    {
        // When the button's Tag is nonzero it gets one extra click first, so the click just before
        // capture always starts from the same state.
        if (frame()->btnScanReset->property("Tag").toInt() != 0)
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        // The reference is fed through the scanner popup as if read by the camera; the compare
        // after it checks that the scan was taken.
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(reference);
        QCOMPARE(frame()->btnScanReset->text(), QStringLiteral("Reset"));
        // The grid must be on screen, or the clicks and gestures the tests send to it would land
        // nowhere.
        frame()->tcBrindle->setCurrentWidget(frame()->tabAttachments);
        QVERIFY(frame()->dbgImage->isVisible());
    }
    QPoint rowCentre(int row) const
    {
        // The centre of the row's first cell, in viewport coordinates, which is what events sent
        // to the viewport expect.
        return frame()->dbgImage->visualRect(frame()->dbgImage->model()->index(row, 0)).center();
    }
    void doubleClickRow(int row)
    {
        // Item views take their mouse input on the viewport, so the double click goes there and
        // not to the grid.
        QTest::mouseDClick(frame()->dbgImage->viewport(), Qt::LeftButton, {}, rowCentre(row));
    }
    // The requests for documents since the last clearRequests.
    QList<RecordedRequest> reportRequests() const
    {
        // Only requests on the exact report path are kept; sign-in and job lookups are ignored, so
        // counts see document fetches alone.
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server().requests())
            if (r.path == QStringLiteral("/RADServer11/EMSServer.dll/Reporting/GetReport")) out << r;
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before BootSignedIn so the sign-in it performs keeps its credentials in memory.
        Fixture::UseMemoryCredentialStore();
        form = Fixture::BootSignedIn();
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
        // Confirms the bundled sample is a PDF, so later failures point at the client and not at
        // the test data.
        QVERIFY(sampleDocument().startsWith("%PDF-"));
        // Off the screen's origin: gesture points are the form's, the hit test takes the screen's.
        form->move(60, 25);
        // Waited for, since a top-level move may take effect only after the event loop runs.
        QTRY_VERIFY(form->mapToGlobal(QPoint(0, 0)).x() >= 60);
    }
    void init()
    {
        // Drops message-box text left by an earlier test, so each test's TakeMessageBoxText sees
        // only its own.
        Fixture::TakeMessageBoxText();
        // Faults queued with failNext and left unused would otherwise be served to the next test's
        // request.
        server().clearFaults();
    }
    void cleanup()
    {
        closeViewers();
        Fixture::TakeMessageBoxText();
    }
    void cleanupTestCase() { Fixture::DestroyForm(); }

    void decodeReply_data()
    {
        // Each row gives a server body, whether DecodePdfReply accepts it, and the exact message
        // on refusal.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        const QByteArray pdf = sampleDocument();
        const QByteArray b64 = pdf.toBase64();
        QByteArray lines;
        // Wraps the Base64 at 76 characters with CRLF, the usual MIME line length, to check that
        // line breaks are skipped.
        for (int i = 0; i < b64.size(); i += 76)
            lines += b64.mid(i, 76) + "\r\n";
        const QString neither =
            QStringLiteral("The server's reply is neither Base64 text nor a PDF document.");
        QTest::newRow("one line") << b64 << true << QString();
        QTest::newRow("lines and blanks around") << QByteArray("\r\n  " + lines + "\n") << true << QString();
        QTest::newRow("raw PDF") << pdf << true << QString();
        QTest::newRow("raw PDF after a line break") << QByteArray("\r\n" + pdf) << true << QString();
        // Dropping the last character and then every '=' always leaves a length that is not a
        // multiple of four. With "==" padding, n×4 characters become n×4−2; with no padding they
        // become n×4−1.
        QTest::newRow("padding missing") << b64.left(b64.size() - 1).replace('=', "") << false << neither;
        // Padding placed after the eighth character rather than at the end.
        QTest::newRow("padding in the middle")
            << QByteArray(b64.left(8) + "==" + b64.mid(8)) << false << neither;
        // The character at index 12 is swapped for '*', which is outside the Base64 alphabet.
        QTest::newRow("foreign character")
            << QByteArray(b64.left(12) + "*" + b64.mid(13)) << false << neither;
        QTest::newRow("URL-safe alphabet")
            << QByteArray(b64).replace('+', '-').replace('/', '_') << false << neither;
        // A JSON error body is neither Base64 nor a PDF and gets the generic message.
        QTest::newRow("server error text") << QByteArray(R"({"error":"Not Found"})") << false << neither;
        // Valid Base64 whose decoded bytes are not a PDF, which gets the second message.
        QTest::newRow("Base64 of something else")
            << QByteArray("PGh0bWw+PC9odG1sPg==") << false
            << QStringLiteral("The document the server sent is not a PDF file.");
        QTest::newRow("empty") << QByteArray() << false
                               << QStringLiteral("The server sent an empty document.");
        QTest::newRow("blanks only") << QByteArray(" \r\n\t") << false
                                     << QStringLiteral("The server sent an empty document.");
    }
    void decodeReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QString, error);
        // The output starts non-empty, so the test proves a refusal empties it and a success
        // replaces it rather than appending.
        QByteArray pdf("left over");
        QString message;
        QCOMPARE(DecodePdfReply(reply, pdf, message), ok);
        if (ok) {
            QCOMPARE(pdf, sampleDocument());
        } else {
            QVERIFY(pdf.isEmpty());
            QCOMPARE(message, error);
        }
    }

    // A reply handed over is decoded in its own buffer: a document of hundreds of megabytes is held
    // once, not again as its text and again as its bytes.
    void decodingTakesNoCopy()
    {
        QByteArray reply;
        const QByteArray b64 = sampleDocument().toBase64();
        for (int i = 0; i < b64.size(); i += 76)
            reply += b64.mid(i, 76) + "\r\n";
        // The buffer's address and size are taken before the move. The decoded data must lie
        // inside that range, which holds only if decoding wrote into the moved reply's own
        // storage.
        const char* const buffer = reply.constData();
        const qsizetype size = reply.size();
        QByteArray pdf;
        QString error;
        QVERIFY(DecodePdfReply(std::move(reply), pdf, error));
        QCOMPARE(pdf, sampleDocument());
        QVERIFY(pdf.constData() >= buffer && pdf.constData() < buffer + size);
    }

    // A description that the name keeps as it is stays the name; one that it changes gets a digest of
    // itself, so that two descriptions alike once made safe never share a file.
    void fileName_data()
    {
        // Worked cases: slashes and backslashes become '_'. Leading dots are dropped, so
        // "../../etc/passwd" becomes ".._.._etc_passwd" and then "_.._etc_passwd". A name left
        // empty, as from ".." or "", becomes "document". A character outside the basic plane is
        // two UTF-16 units and so becomes two '_'. 300 characters are cut to 100. Each changed
        // name gets '-' and eight hex digits.
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Truss layout"
                               << "Truss layout.pdf";
        QTest::newRow("accents kept")
            << QStringLiteral("Détails été-2_b") << QStringLiteral("Détails été-2_b.pdf");
        QTest::newRow("slashes") << "Ridge / hip details 1/2"
                                 << "Ridge _ hip details 1_2-4e34ce4f.pdf";
        QTest::newRow("climbing out") << "../../etc/passwd"
                                      << "_.._etc_passwd-3754d6cb.pdf";
        QTest::newRow("backslashes and drive") << "C:\\temp\\a"
                                               << "C__temp_a-c6b9ae8d.pdf";
        QTest::newRow("dots only") << ".."
                                   << "document-5ec1f7e7.pdf";
        QTest::newRow("empty") << ""
                               << "document-e3b0c442.pdf";
        QTest::newRow("hidden file") << ".profile"
                                     << "profile-ba67a164.pdf";
        QTest::newRow("control characters") << QStringLiteral("a\nb\tc") + QChar(0) << "a_b_c_-bee655ce.pdf";
        QTest::newRow("outside the basic plane") << QStringLiteral("a\U0001D400b") << "a__b-eaebbd5e.pdf";
        QTest::newRow("long") << QString(300, QLatin1Char('x'))
                              << QString(100, QLatin1Char('x')) + "-0d4e2ca9.pdf";
    }
    void fileName()
    {
        QFETCH(QString, description);
        QFETCH(QString, expected);
        QCOMPARE(PdfFileName(description), expected);
        // Every name PdfFileName produces must be recognised as the cache's own, or cleaning would
        // leave it behind.
        QVERIFY(IsPdfCacheName(expected));
    }

    void descriptionsAlikeGetTheirOwnNames_data()
    {
        // Each pair comes out as the same text once made safe. E.g. "a/b\c" and "a_b_c" both read
        // "a_b_c", but only the first was changed, so only it carries a digest.
        QTest::addColumn<QString>("one");
        QTest::addColumn<QString>("other");
        QTest::newRow("slashes and underscores") << "a/b\\c"
                                                 << "a_b_c";
        QTest::newRow("slash and backslash") << "a/b"
                                             << "a\\b";
        QTest::newRow("dot at the start") << ".profile"
                                          << "profile";
        QTest::newRow("nothing left") << ""
                                      << "document";
        // Two 101-character descriptions that differ only in their last character are alike after
        // the cut to 100.
        QTest::newRow("alike in the first 100")
            << QString(100, QLatin1Char('x')) + "a" << QString(100, QLatin1Char('x')) + "b";
        // A description written like the name another one gets.
        QTest::newRow("looks like a digest") << "a/b\\c"
                                             << "a_b_c-7e65aa1c";
    }
    void descriptionsAlikeGetTheirOwnNames()
    {
        QFETCH(QString, one);
        QFETCH(QString, other);
        QVERIFY(PdfFileName(one) != PdfFileName(other));
    }

    // Only what the cache wrote goes: its own names, as plain files, in its folder; the old first,
    // then the oldest while the rest and the new document would not fit.
    void cleaningTakesOnlyOldOrSurplusDocuments()
    {
        QTemporaryDir folder, outside;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Writes a file of the given size, then backdates its modification time by ageSecs.
        const auto put = [&](const QString& name, int bytes, qint64 ageSecs) {
            QFile f(QDir(folder.path()).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(bytes, 'x'));
            QVERIFY(f.flush()); // else the write at closing would make it new
            QVERIFY(f.setFileTime(now.addSecs(-ageSecs), QFileDevice::FileModificationTime));
        };
        const qint64 day = 24 * 3600;
        // Cache names older than the 30-day limit go, such as these at 31 and 40 days;
        // Replaced.pdf, the name being written, is kept.
        put("old-5ec1f7e7.pdf", 10, 31 * day);
        put("Old layout.pdf", 10, 40 * day);
        put("Replaced.pdf", 10, 50 * day); // the name about to be written: replaced, not removed
        // The .txt, dot-led and upper-case-extension names are not cache names and survive at 90
        // days.
        put("notes.txt", 10, 90 * day);
        put(".hidden.pdf", 10, 90 * day);
        put("Upper.PDF", 10, 90 * day);
        // The three recent documents total 300 bytes; with 50 incoming that is 350 against a
        // budget of 300, so the 20-day one goes, leaving 250.
        put("oldest kept.pdf", 100, 20 * day);
        put("middle.pdf", 100, 10 * day);
        put("newest.pdf", 100, 1 * day);
        // A folder and a symbolic link named like documents are not plain files and stay; the
        // link's target outside must survive too.
        QVERIFY(QDir(folder.path()).mkdir("folder.pdf"));
        const QString target = QDir(outside.path()).filePath("target.pdf");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.setFileTime(now.addSecs(-90 * day), QFileDevice::FileModificationTime));
        }
        QVERIFY(QFile::link(target, QDir(folder.path()).filePath("link.pdf")));

        // 300 bytes of recent documents and 50 to come, in 300: the oldest of them goes.
        CleanPdfCache(folder.path(), "Replaced.pdf", 50, now, 30 * day, 300);
        QStringList left =
            QDir(folder.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        left.sort();
        QCOMPARE(left, (QStringList{".hidden.pdf", "Replaced.pdf", "Upper.PDF", "folder.pdf", "link.pdf",
                                    "middle.pdf", "newest.pdf", "notes.txt"}));
        QVERIFY(QFile::exists(target));

        // Within the budget nothing recent goes.
        CleanPdfCache(folder.path(), QString(), 100, now, 30 * day, 300);
        QVERIFY(QFile::exists(QDir(folder.path()).filePath("middle.pdf")));
        // A new document larger than the budget leaves no document of the cache's behind.
        CleanPdfCache(folder.path(), QString(), 1000, now, 30 * day, 300);
        QVERIFY(!QFile::exists(QDir(folder.path()).filePath("middle.pdf")));
        QVERIFY(!QFile::exists(QDir(folder.path()).filePath("newest.pdf")));
        QVERIFY(QFile::exists(QDir(folder.path()).filePath("notes.txt")));
    }

    void openRefusesWhatIsNoFile_data()
    {
        QTest::addColumn<QString>("path");
        // A missing path and a folder both raise the same message, a fixed text, CRLF, then the
        // path, and leave no viewer.
        QTest::newRow("missing") << QDir(scratch.path()).filePath(QStringLiteral("gone.pdf"));
        QTest::newRow("folder") << scratch.path();
    }
    void openRefusesWhatIsNoFile()
    {
        QFETCH(QString, path);
        QString message;
        try {
            TOpenPDF::Open(path);
        } catch (const Exception& e) {
            message = e.Message();
        }
        QCOMPARE(message, QStringLiteral("Arquivo não existe.\r\n") + path);
        QVERIFY(viewers().isEmpty());
    }

    void openShowsTheDocumentAndBackRemovesIt()
    {
        const QString path = QDir(scratch.path()).filePath(QStringLiteral("layout.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(sampleDocument());
        f.close();

        // Opening twice gives two forms.
        TOpenPDF::Open(path);
        TOpenPDF::Open(path);
        QCOMPARE(viewers().size(), 2); // one form per call, nothing keeps track
        QPointer<QWidget> viewer = viewers().last();
        auto* browser = viewer->findChild<TPdfViewer*>(QStringLiteral("Browser"));
        QVERIFY(browser);
        QCOMPARE(browser->URL(), path);
        QVERIFY(browser->Loaded());
        QCOMPARE(browser->PageCount(), 1);
        // Drawing can lag behind loading, so ink is waited for for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(showsInk(viewer), 10000);

        // The single tool button is the back button. Clicking it must delete its form: the
        // QPointer turns null only on deletion, not on hiding, and the other form stays.
        const QList<QToolButton*> buttons = viewer->findChildren<QToolButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.first()->text(), QStringLiteral("Voltar"));
        QTest::mouseClick(buttons.first(), Qt::LeftButton);
        QTRY_VERIFY(!viewer);
        QCOMPARE(viewers().size(), 1);
    }

    // Double click on a row: the server is asked for that row's document by its name, the file lands
    // in the cache folder under the row's description, and the viewer draws its page.
    void doubleClickOpensTheRowsDocument_data()
    {
        // Each row gives the grid row, the COMMAND expected as the FileName query value, and the
        // file name expected in the cache.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("file");
        QTest::newRow("first") << 0 << "TGC21045-truss-layout.pdf"
                               << "Truss layout.pdf";
        QTest::newRow("slashes in the description") << 2 << "TGC21045-ridge-hip-details.pdf"
                                                    << "Ridge _ hip details 1_2-4e34ce4f.pdf";
    }
    void doubleClickOpensTheRowsDocument()
    {
        QFETCH(int, row);
        QFETCH(QString, command);
        QFETCH(QString, file);
        scanTruss(QStringLiteral("TG21045"));
        // Job TG21045 has three attachments; rows 0 to 2 are used below.
        QCOMPARE(documents()->RecordCount(), 3);
        // Clears earlier requests so the single request counted is this click's.
        server().clearRequests();
        doubleClickRow(row);
        QCOMPARE(Fixture::TakeMessageBoxText(), QString());

        const QList<RecordedRequest> asked = reportRequests();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().queryItems, (QList<QPair<QString, QString>>{{"FileName", command}}));
        // The request must carry the signed-in session token in this header.
        QCOMPARE(asked.first().header("X-Embarcadero-Session-Token"),
                 dmSecurityClient->BackendAuth->LoggedInToken().toUtf8());

        const QString path = QDir(GetCachePath()).filePath(file);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The file holds the decoded document for that command, not the reply's text.
        QCOMPARE(written.readAll(), sampleDocument(command));
        QCOMPARE(viewers().size(), 1);
        auto* browser = viewers().first()->findChild<TPdfViewer*>(QStringLiteral("Browser"));
        QCOMPARE(browser->URL(), path);
        QTRY_VERIFY_WITH_TIMEOUT(showsInk(viewers().first()), 10000);
    }

    // Two rows whose descriptions are alike once made safe keep two files, each its own document; the
    // cache's old documents go as a new one comes; what the client writes is the user's alone.
    void documentsAlikeInNameKeepTheirOwnFiles()
    {
        scanTruss(QStringLiteral("TG21045"));
        const QDir cache(GetCachePath());
        // The cache folder is first opened up to 0755, so the later 0700 check shows the client
        // narrowing it.
        QVERIFY(cache.mkpath(QStringLiteral(".")));
        QVERIFY(QFile::setPermissions(cache.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                        QFile::ReadGroup | QFile::ExeGroup |
                                                        QFile::ReadOther | QFile::ExeOther));
        // Backdated 31 days, just past the age limit: the cache-named PDF should go and the .txt
        // stay.
        const QDateTime longAgo = QDateTime::currentDateTimeUtc().addDays(-31);
        for (const char* name : {"Stale report.pdf", "stale.txt"}) {
            QFile f(cache.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.setFileTime(longAgo, QFileDevice::FileModificationTime));
        }

        const QStringList descriptions{QStringLiteral("a/b\\c"), QStringLiteral("a_b_c")};
        QStringList commands;
        for (int row = 0; row < 2; ++row) {
            // SetRecNo counts from 1, so row 0 is record 1.
            documents()->SetRecNo(row + 1);
            commands << documents()->FieldByName(QStringLiteral("COMMAND")).AsString();
            documents()->Edit();
            documents()->FieldByName(QStringLiteral("DESCRIPTION")).SetAsString(descriptions.at(row));
            documents()->Post();
        }
        // Different commands mean different documents, so each file's bytes show which row wrote
        // it.
        QVERIFY(commands.at(0) != commands.at(1));
        for (int row = 0; row < 2; ++row) {
            doubleClickRow(row);
            QCOMPARE(Fixture::TakeMessageBoxText(), QString());
        }
        // Restores the table's descriptions for later tests.
        documents()->CancelUpdates();

        for (int row = 0; row < 2; ++row) {
            const QString path = cache.filePath(PdfFileName(descriptions.at(row)));
            QFile written(path);
            QVERIFY(written.open(QIODevice::ReadOnly));
            QCOMPARE(written.readAll(), sampleDocument(commands.at(row)));
            // Each written document is readable and writable by its owner only.
            QCOMPARE(modeOf(path), 0600);
        }
        QCOMPARE(modeOf(cache.path()), 0700);
        QVERIFY(!QFile::exists(cache.filePath(QStringLiteral("Stale report.pdf"))));
        QVERIFY(QFile::exists(cache.filePath(QStringLiteral("stale.txt"))));
    }

    // Server text never picks the folder: a description that climbs out stays a name in the cache.
    void descriptionCannotLeaveTheCacheFolder()
    {
        scanTruss(QStringLiteral("TG21045"));
        const QString cache = GetCachePath();
        // Files are listed under the cache's parent before and after, so a file written beside the
        // cache shows up as well as one inside it.
        const QString above = QFileInfo(cache).absolutePath();
        const QStringList before = filesUnder(above);
        documents()->First();
        documents()->Edit();
        documents()
            ->FieldByName(QStringLiteral("DESCRIPTION"))
            .SetAsString(QStringLiteral("../../outside/x"));
        documents()->Post();
        doubleClickRow(0);
        QCOMPARE(Fixture::TakeMessageBoxText(), QString());
        QStringList added = filesUnder(above);
        for (const QString& f : before)
            added.removeAll(f);
        // Exactly one new file, inside the cache, named from the escaping description.
        QCOMPARE(added, QStringList{QDir(cache).filePath(QStringLiteral("_.._outside_x-e6fedb75.pdf"))});
        documents()->CancelUpdates();
    }

    // Long tap and double tap reach the grid through the form's gestures; elsewhere nothing opens.
    void gesturesOnTheGrid_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("onGrid");
        QTest::addColumn<bool>("opens");
        QTest::newRow("double tap") << int(igiDoubleTap) << true << true;
        QTest::newRow("long tap") << int(igiLongTap) << true << true;
        // An ID other than the two tap IDs, which must open nothing.
        QTest::newRow("other gesture") << 262 << true << false;
        QTest::newRow("double tap beside the grid") << int(igiDoubleTap) << false << false;
    }
    void gesturesOnTheGrid()
    {
        QFETCH(int, id);
        QFETCH(bool, onGrid);
        QFETCH(bool, opens);
        scanTruss(QStringLiteral("TG21045"));
        // The second target is a label beside the grid, where a tap must open nothing.
        QWidget* target = onGrid ? static_cast<QWidget*>(frame()->dbgImage->viewport()) : frame()->lbMessage;
        TGestureEventInfo info;
        info.GestureID = quint16(id);
        // Just inside the control's corner: a point taken for a screen point would miss it.
        info.Location = QPointF(target->mapTo(form, QPoint(4, 4)));
        // Delivered to the form's layout as the gesture manager would deliver it, with a location
        // in form coordinates.
        form->gmMain->Deliver(form->Layout1, info);
        QCOMPARE(Fixture::TakeMessageBoxText(), QString());
        QCOMPARE(viewers().size(), opens ? 1 : 0);
    }

    // A press held on a row is a long tap: Qt's tap-and-hold recogniser reaches the form's handler.
    void heldPressOpensTheRow()
    {
        scanTruss(QStringLiteral("TG21045"));
        QApplication::setActiveWindow(form);
        // The press is sent only once the form is the active window.
        QVERIFY(QTest::qWaitForWindowActive(form));
        server().clearRequests();
        QTest::mousePress(frame()->dbgImage->viewport(), Qt::LeftButton, {}, rowCentre(1));
        // The viewer must open while the button is still held; the release comes after.
        QTRY_COMPARE_WITH_TIMEOUT(viewers().size(), 1, Fixture::WaitMs);
        QTest::mouseRelease(frame()->dbgImage->viewport(), Qt::LeftButton, {}, rowCentre(1));
        // Exactly one fetch, for row 1's document.
        QCOMPARE(reportRequests().size(), 1);
        QCOMPARE(reportRequests().first().queryValue(QStringLiteral("FileName")),
                 QStringLiteral("TGC21045-bearing-details.pdf"));
    }

    // A large document is decoded and written while the event loop runs (here a timer sees its file
    // before the viewer is there), and then opens as any other.
    void largeDocumentIsDecodedAside()
    {
        scanTruss(QStringLiteral("TG21045"));
        documents()->Last();
        documents()->Edit();
        documents()
            ->FieldByName(QStringLiteral("DESCRIPTION"))
            .SetAsString(QStringLiteral("Large drawing set"));
        documents()->Post();
        const QString path = QDir(GetCachePath()).filePath(QStringLiteral("Large drawing set.pdf"));
        QFile::remove(path);
        // A document of some 24 MB: what follows the end of a PDF is no part of it.
        const QByteArray pdf = sampleDocument() + "\n%" + QByteArray(24 * 1024 * 1024, 'x') + "\n%%EOF\n";
        // The next reply is this body with status 200, in place of the row's own document.
        server().failNext(200, pdf.toBase64(), "text/plain");
        bool fileBeforeViewer = false;
        QTimer tick;
        tick.setInterval(0);
        // With a zero interval the timer fires whenever the event loop is free. Seeing the file
        // with no viewer yet means writing finished while the loop was running.
        connect(&tick, &QTimer::timeout, this,
                [&] { fileBeforeViewer |= QFileInfo::exists(path) && viewers().isEmpty(); });
        tick.start();
        // The viewer count is checked as soon as this returns.
        doubleClickRow(2);
        tick.stop();
        QCOMPARE(Fixture::TakeMessageBoxText(), QString());
        QVERIFY(fileBeforeViewer);
        QCOMPARE(viewers().size(), 1);
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll() == pdf);
        documents()->CancelUpdates();
    }

    // A reply that is no document writes nothing and opens nothing.
    void badReplyWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("not Base64") << QByteArray("%%not base64%%")
                                    << "The server's reply is neither Base64 text nor a PDF document.";
        QTest::newRow("not a PDF") << QByteArray("SGVsbG8sIHdvcmxk")
                                   << "The document the server sent is not a PDF file.";
    }
    void badReplyWritesNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        scanTruss(QStringLiteral("TG21045"));
        documents()->Last();
        documents()->Edit();
        // A fresh description gives a file name that can be looked for afterwards.
        documents()->FieldByName(QStringLiteral("DESCRIPTION")).SetAsString(QStringLiteral("Never written"));
        documents()->Post();
        server().failNext(200, body, "text/plain");
        doubleClickRow(2);
        // Waits for the message box and returns its text.
        QCOMPARE(Fixture::WaitForMessageBox(), message);
        QVERIFY(!QFile::exists(QDir(GetCachePath()).filePath(QStringLiteral("Never written.pdf"))));
        QVERIFY(viewers().isEmpty());
        documents()->CancelUpdates();
    }

    // Last: it ends the session. The server's own text reaches the user.
    void signedOutSessionFailsWithTheServersText()
    {
        scanTruss(QStringLiteral("TG21045"));
        // Drops the server's sessions. Nothing here signs in again, which is why this test is the
        // last slot.
        server().dropSessions();
        doubleClickRow(1);
        QCOMPARE(Fixture::WaitForMessageBox(), QStringLiteral("A valid session token is required"));
        QVERIFY(viewers().isEmpty());
    }
};

BRINDLE_TEST_MAIN(TestOpenPdf)
#include "tst_openpdf.moc"
