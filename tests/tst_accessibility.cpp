// What assistive technology hears: every control a user can reach on the main screens names itself
// by its visible text or its tooltip, never by an internal name.
#include "AppFixture.h"
#include "BrindleClient.h"
#include "BrindleServer.h"
#include "DoorShopClientdm.h"
#include "Frames.Brindle.h"
#include "Frames.Config.h"
#include "Frames.DoorShop.h"
#include "Frames.GoogleMaps.h"
#include "Frames.Inspections.h"
#include "Frames.Login.h"
#include "ImageZoomU.h"
#include "device/BarcodeReader.h"
#include "device/CredentialStore.h"
#include "ui/MultiView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QRegularExpression>
#include <QSet>
#include <QTabBar>

// Each test boots the form through the fixture, visits screens and collects the offending controls
// into one list. It checks that list once at the end, so a single failure lists every screen's
// problems together.
class TestAccessibility : public QObject
{
    Q_OBJECT
    TfrmBrindleClient* form = nullptr;
    // Valid only once a form has booted signed in; each boot replaces `form`.
    TBrindleFrame* frame() const { return form->BrindleFrame()->Frame(); }

    // Names that only the code knows: the object names in the program's windows that read as
    // identifiers ("WebBrowserAction", "btnPrint"), not as words a user could be shown ("Print").
    static QSet<QString> internalNames()
    {
        // Matches a whole name with no whitespace that holds a lower-then-upper pair or a digit.
        // "btnPrint" matches at "nP" and "Tab2" matches through its digit, but "Print" does not
        // match. An empty name never matches.
        static const QRegularExpression identifier(QStringLiteral("^\\S*([a-z][A-Z]|[0-9])\\S*$"));
        QSet<QString> names;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            QList<QObject*> objects = top->findChildren<QObject*>();
            // findChildren returns only descendants, so the window's own object name is added by
            // hand.
            objects.prepend(top);
            for (QObject* o : objects)
                if (identifier.match(o->objectName()).hasMatch()) names << o->objectName();
        }
        return names;
    }
    // What a user operates, as assistive technology tells them apart; panes and scroll areas only
    // hold controls.
    static bool isControl(QAccessibleInterface* a)
    {
        static const QSet<QAccessible::Role> roles{
            QAccessible::PushButton, QAccessible::CheckBox,       QAccessible::RadioButton,
            QAccessible::ButtonMenu, QAccessible::ButtonDropDown, QAccessible::ComboBox,
            QAccessible::SpinBox,    QAccessible::Slider,         QAccessible::EditableText,
            QAccessible::List,       QAccessible::Table,          QAccessible::Tree,
            QAccessible::PageTab,    QAccessible::Link,           QAccessible::MenuItem};
        // A widget without an accessible interface is not a control.
        return a && roles.contains(a->role());
    }
    // "where: object (class) 'name'" for every reachable control of the shown windows whose name is
    // empty or internal; tabs count as controls of their own.
    static QStringList unnamedControls(const QString& where)
    {
        // Taken from every top-level window, shown or hidden, at the moment of the call.
        const QSet<QString> internal = internalNames();
        QStringList found;
        const auto check = [&](QAccessibleInterface* a, const QString& what) {
            // A missing interface reads as an empty name and so is reported.
            const QString name = a ? a->text(QAccessible::Name).trimmed() : QString();
            if (name.isEmpty() || internal.contains(name))
                found << QStringLiteral("%1: %2 '%3'").arg(where, what, name);
        };
        for (QWidget* top : QApplication::topLevelWidgets()) {
            // A hidden window is skipped together with all of its children.
            if (!top->isVisible()) continue;
            QList<QWidget*> widgets = top->findChildren<QWidget*>();
            widgets.prepend(top);
            for (QWidget* w : widgets) {
                const QString what =
                    QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
                // Every shown window is checked whatever its role, so each needs a name of its
                // own.
                if (w->isWindow() && w->isVisible()) check(QAccessible::queryAccessibleInterface(w), what);
                // Tabs are checked one by one as children of the bar's interface, index for index;
                // hidden tabs are left out.
                if (auto* tabs = qobject_cast<QTabBar*>(w)) {
                    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tabs);
                    for (int i = 0; i < tabs->count(); ++i)
                        if (tabs->isTabVisible(i))
                            check(a->child(i), what + QStringLiteral(" tab %1").arg(i));
                    // The bar itself is not checked, only its tabs.
                    continue;
                }
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                // isVisible() is false under any hidden ancestor, so controls on pages that are
                // not shown are not checked.
                if (!w->isWindow() && w->isVisible() && isControl(a)) check(a, what);
            }
        }
        return found;
    }
    static void expectNone(const QStringList& found)
    {
        for (const QString& control : found)
            qWarning("no name a user would recognise: %s", qPrintable(control));
        // Lists each control as a warning first, so one failure names all of them.
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 controls, listed above").arg(found.size())));
    }
    void scan(const QString& reference)
    {
        // A non-zero Tag takes an extra reset click first. Any dialog that then appears is
        // answered with btnYes, and the wait for Tag 0 keeps the next click from landing before
        // the reset ends.
        if (frame()->btnScanReset->property("Tag").toInt() != 0) {
            QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
            if (!Fixture::DialogText().isEmpty()) QVERIFY(Fixture::AnswerDialog("btnYes")); // pictures go
            QTRY_COMPARE(frame()->btnScanReset->property("Tag").toInt(), 0);
        }
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        QVERIFY(frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(reference));
        // The code was taken once Tag reads 1.
        QTRY_COMPARE(frame()->btnScanReset->property("Tag").toInt(), 1);
    }
    void openDrawer()
    {
        QTest::mouseClick(form->btnConfig, Qt::LeftButton);
        // The drawer counts as open once MultiView1 is visible.
        QTRY_VERIFY(form->MultiView1->isVisible());
    }

private Q_SLOTS:
    void initTestCase() { Fixture::UseMemoryCredentialStore(); }
    // The form left by the last test is destroyed once at the end.
    void cleanupTestCase() { Fixture::DestroyForm(); }

    void beforeSignIn()
    {
        // No server: the configuration frame, and the drawer over it.
        Fixture::WriteConfig(
            QStringLiteral("[Data]\nIPAddress=127.0.0.1\nPortNumber=%1\n").arg(Fixture::ClosedPort()));
        form = Fixture::BootForm();
        QTRY_VERIFY(form->ConfigFrame() && form->ConfigFrame()->IsVisible());
        QStringList found = unnamedControls(QStringLiteral("configuration"));
        openDrawer();
        found << unnamedControls(QStringLiteral("drawer before sign-in"));
        // The drawer is closed before the next boot replaces the form.
        form->MultiView1->HideMaster();
        // A server but no stored user: the sign-in frame.
        Fixture::WriteServerConfig();
        form = Fixture::BootForm();
        QTRY_VERIFY(form->LoginFrame() && form->LoginFrame()->IsVisible());
        found << unnamedControls(QStringLiteral("sign-in"));
        expectNone(found);
    }

    void signedIn()
    {
        // The extra text goes in as a further line of the [Data] section.
        form = Fixture::BootSignedIn(QStringLiteral("SiteHazardInfo=1\n"));
        QVERIFY(form->BrindleFrame() && frame()->isVisible());
        QStringList found = unnamedControls(QStringLiteral("capture, idle"));
        // On an idle capture screen one click opens the scanner, which is then checked as its own
        // screen.
        QTest::mouseClick(frame()->btnScanReset, Qt::LeftButton);
        found << unnamedControls(QStringLiteral("scanner"));
        frame()->TMSFMXNativeBarCodeScannerPopup1->CaptureText(QStringLiteral("S-10452"));
        QTRY_COMPARE(frame()->btnScanReset->property("Tag").toInt(), 1);
        QImage photo(64, 48, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        // Hands over the picture as if chosen from the library, so the capture screen has both a
        // job and a picture.
        frame()->DoDidFinishLibrary(photo);
        found << unnamedControls(QStringLiteral("capture, a job"));
        frame()->tcBrindle->setCurrentWidget(frame()->tabSiteHazards);
        found << unnamedControls(QStringLiteral("site hazards"));
        openDrawer();
        found << unnamedControls(QStringLiteral("drawer"));
        form->MultiView1->HideMaster();

        QTest::mouseClick(form->btnMap, Qt::LeftButton);
        QTRY_VERIFY(form->GoogleMapsFrame()->isVisible());
        found << unnamedControls(QStringLiteral("map"));
        // Leaves the map before the next screen is opened.
        QTest::mouseClick(form->GoogleMapsFrame()->btnGoogleMapPrev, Qt::LeftButton);

        form->SetCapturedImage(photo);
        form->ShowPictureAction->trigger();
        // The picture window must be exposed before its controls are visible to the scan.
        QVERIFY(QTest::qWaitForWindowExposed(PinchZoom));
        found << unnamedControls(QStringLiteral("picture"));
        PinchZoom->close();

        form->ShowMessageDlg(QStringLiteral("Log Out of Application?"), dtConfirmation, mtNone);
        found << unnamedControls(QStringLiteral("confirmation"));
        form->ShowMessageDlg(QStringLiteral("Please Enter Severity of Inspection Failure"), dtSeverity,
                             mtNone);
        found << unnamedControls(QStringLiteral("severity"));
        // AnswerDialog is true when it found and pressed the named button.
        QVERIFY(Fixture::AnswerDialog("btnSeverityLow"));

        // A job is already loaded, so scan() resets it first.
        scan(QStringLiteral("TG21045"));
        QVERIFY(frame()->IsTabVisible(frame()->tabAttachments));
        frame()->tcBrindle->setCurrentWidget(frame()->tabAttachments);
        found << unnamedControls(QStringLiteral("truss documents"));
        scan(QStringLiteral("F-501"));
        // Scanning this reference switches the capture screen to the site hazards tab.
        QCOMPARE(frame()->tcBrindle->currentWidget(), frame()->tabSiteHazards);
        found << unnamedControls(QStringLiteral("inspection"));
        openDrawer();
        QTest::mouseClick(form->lbiFAInspection, Qt::LeftButton);
        QTRY_VERIFY(form->InspectionFrame() && form->InspectionFrame()->IsVisible());
        found << unnamedControls(QStringLiteral("inspection reports"));
        // Hidden again before the configuration is opened.
        form->InspectionFrame()->Hide(0);

        form->ConfigAction->trigger();
        found << unnamedControls(QStringLiteral("configuration, signed in"));
        expectNone(found);
    }

    void doorShop()
    {
        form = Fixture::BootSignedIn();
        openDrawer();
        QTest::mouseClick(form->lbiDoorShop, Qt::LeftButton);
        QTRY_VERIFY(form->DoorShopFrame() && form->DoorShopFrame()->IsVisible());
        TDoorShopFrame* board = form->DoorShopFrame()->Frame();
        // Waits for the door shop records to arrive, so the board's lists and tables have content
        // when they are checked.
        QTRY_VERIFY(dmDoorShopClient && dmDoorShopClient->FDMTDoorShop->RecordCount() > 0);
        QStringList found = unnamedControls(QStringLiteral("door shop"));
        board->tcDoorShop->setCurrentWidget(board->tabRecordView);
        found << unnamedControls(QStringLiteral("door shop, record view"));
        expectNone(found);
    }
};

BRINDLE_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
