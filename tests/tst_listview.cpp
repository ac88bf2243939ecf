// The photo list: item values, update brackets, taps and double taps, and the ways of deleting a row,
// driven as a user would (keys, context menu, swipe) and all ending in the same deletion event.
#include "SysUtils.h"
#include "TestMain.h"
#include "ui/ListView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>

namespace {
// A solid-colour image of the given size, used as a photo that can be told apart by its colour.
QImage picture(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The Detail of every row in order, used to see which photos remain after a deletion.
QStringList details(const TListView& list)
{
    QStringList result;
    for (int i = 0; i < list.count(); ++i)
        result << list.Item(i)->Detail();
    return result;
}
} // namespace

class TestListView : public QObject
{
    Q_OBJECT
    std::unique_ptr<TListView> list;

    // A shown list with three photos, as the capture screen fills it.
    void fill()
    {
        // Each call builds a fresh list; the unique_ptr destroys any earlier one, and cleanup
        // resets it after every test.
        list = std::make_unique<TListView>();
        list->setIconSize(QSize(64, 48));
        list->resize(360, 400);
        list->BeginUpdate();
        for (int i = 1; i <= 3; ++i) {
            TListViewItem* item = list->AddItem();
            item->SetText(QStringLiteral("S-48215"));
            item->SetDetail(QStringLiteral("48215-IMG%1").arg(i));
            // Hues 90, 180 and 270 give the three photos different colours.
            item->SetBitmap(picture(400, 300, QColor::fromHsv(i * 90, 200, 200)));
        }
        list->EndUpdate();
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    }
    // Centre of a row in viewport coordinates, the space the mouse and context-menu events below
    // are sent in.
    QPoint centreOf(int row) const { return list->visualItemRect(list->item(row)).center(); }

private Q_SLOTS:
    void cleanup()
    {
        list.reset();
        Fixture::TakeMessageBoxText();
    }

    void itemsKeepTheirValues()
    {
        TListView view;
        QImage photo = picture(1600, 1200, Qt::red);
        TListViewItem* item = view.AddItem();
        // A new item starts with tag 0.
        QCOMPARE(item->Tag(), 0);
        item->SetText(QStringLiteral("F-1001"));
        item->SetDetail(QStringLiteral("1001-IMG1"));
        item->SetBitmap(photo);
        item->SetTag(1);
        photo.fill(Qt::blue); // the item holds its own copy

        TListViewItem* back = view.Item(0);
        QCOMPARE(back, item);
        QCOMPARE(back->Text(), QStringLiteral("F-1001"));
        QCOMPARE(back->Detail(), QStringLiteral("1001-IMG1"));
        QCOMPARE(back->Tag(), 1);
        QCOMPARE(back->Bitmap().size(), QSize(1600, 1200)); // kept at the size given, not the thumbnail's
        QCOMPARE(back->Bitmap().pixelColor(0, 0), QColor(Qt::red));
        // Item returns null for an index past the end and for a negative one.
        QVERIFY(!view.Item(1));
        QVERIFY(!view.Item(-1));

        // A row added by other code is not one of ours; reading it must not pretend it is.
        view.addItem(QStringLiteral("plain"));
        // The widget now holds two rows, yet Item(1) is null because that row came from addItem
        // rather than AddItem.
        QVERIFY(!view.Item(1));
    }

    void selection()
    {
        fill();
        // A freshly filled list has nothing selected.
        QVERIFY(!list->Selected());
        list->SetSelected(list->Item(2));
        QCOMPARE(list->Selected(), list->Item(2));
        QCOMPARE(list->currentRow(), 2);
        // Passing null clears the selection.
        list->SetSelected(nullptr);
        QVERIFY(!list->Selected());
    }

    void updateBracketsNest()
    {
        TListView view;
        view.BeginUpdate();
        view.BeginUpdate();
        view.AddItem();
        view.EndUpdate();
        // The inner EndUpdate only undoes the inner BeginUpdate, so updates stay off until the
        // outer bracket closes.
        QVERIFY(!view.updatesEnabled());
        view.EndUpdate();
        QVERIFY(view.updatesEnabled());
        view.EndUpdate(); // one too many must not leave the next bracket open
        // Had the surplus EndUpdate taken the count below zero, this BeginUpdate would only bring
        // it back to zero and leave updates on.
        view.BeginUpdate();
        QVERIFY(!view.updatesEnabled());
        view.EndUpdate();
        QVERIFY(view.updatesEnabled());
    }

    // Each row deletes the middle photo of three by a different route; every route must end in one
    // OnDeleteItem carrying index 1.
    void deleting_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("method") << "method";
        QTest::newRow("Delete key") << "key";
        QTest::newRow("context menu") << "menu";
        QTest::newRow("swipe left, then the Delete button") << "swipe";
    }
    void deleting()
    {
        QFETCH(QString, way);
        fill();
        QSignalSpy clicks(list.get(), &TListView::OnItemClick);
        QList<int> countsSeen;
        QSignalSpy deleted(list.get(), &TListView::OnDeleteItem);
        // Records the row count at the moment the event arrives, which shows whether the row was
        // removed before or after handlers run.
        connect(list.get(), &TListView::OnDeleteItem, this, [&](int) { countsSeen << list->count(); });

        if (way == "method") {
            QVERIFY(list->DeleteItem(1));
        } else if (way == "key") {
            list->SetSelected(list->Item(1));
            list->setFocus();
            QTest::keyClick(list.get(), Qt::Key_Delete);
        } else if (way == "menu") {
            // The event carries the position both in viewport and in screen coordinates, as a real
            // right click would.
            QContextMenuEvent event(QContextMenuEvent::Mouse, centreOf(1),
                                    list->viewport()->mapToGlobal(centreOf(1)));
            QCoreApplication::sendEvent(list->viewport(), &event);
            auto* menu = list->findChild<QMenu*>(QStringLiteral("ListViewMenu"));
            QVERIFY(menu);
            QVERIFY(deleted.isEmpty()); // the menu waits for the user
            // The action is triggered directly, standing in for the user picking it from the open
            // menu.
            menu->findChild<QAction*>(QStringLiteral("actDeleteItem"))->trigger();
        } else {
            // The press starts 100 pixels right of the row's centre; two moves then take it 120
            // pixels left with 4 pixels of vertical drift before the release.
            const QPoint from = centreOf(1) + QPoint(100, 0);
            QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
            QTest::mouseMove(list->viewport(), from - QPoint(40, 2));
            QTest::mouseMove(list->viewport(), from - QPoint(120, 4));
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from - QPoint(120, 4));
            QCOMPARE(list->SwipedRow(), 1);
            QVERIFY(deleted.isEmpty()); // revealing is not deleting
            QPushButton* button = list->SwipeDeleteButton();
            QVERIFY(button->isVisible());
            // The revealed Delete button lies within row 1's rectangle.
            QVERIFY(list->visualItemRect(list->item(1)).contains(button->geometry().center()));
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!button->isVisible());
        }

        QCOMPARE(deleted.count(), 1);
        QCOMPARE(deleted.first().first().toInt(), 1);
        QCOMPARE(countsSeen, QList<int>{2}); // removed before the event
        QCOMPARE(details(*list), (QStringList{"48215-IMG1", "48215-IMG3"}));
        // No route, not even the swipe's press and release, may count as a tap on a row.
        QCOMPARE(clicks.count(), 0);
    }

    void nothingToDelete()
    {
        fill();
        QSignalSpy deleted(list.get(), &TListView::OnDeleteItem);
        // With three rows, index 3 is one past the end and -1 is before the start; both return
        // false and raise no event.
        QVERIFY(!list->DeleteItem(3));
        QVERIFY(!list->DeleteItem(-1));
        list->SetSelected(nullptr);
        list->setFocus();
        // With no selection, the Delete key has nothing to remove.
        QTest::keyClick(list.get(), Qt::Key_Delete);
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(list->count(), 3);
    }

    // Gestures that are not a left swipe leave every row in place and reveal nothing.
    void notASwipe_data()
    {
        // Total displacement of the drag, covered in two equal moves before the release.
        QTest::addColumn<QPoint>("travel");
        // Expected taps: a short drag and a plain tap still count as a tap on row 0, the other two
        // gestures count as none.
        QTest::addColumn<int>("clicks");
        QTest::newRow("too short") << QPoint(-20, 0) << 1;
        QTest::newRow("to the right") << QPoint(120, 0) << 0;
        QTest::newRow("mostly downwards") << QPoint(-40, 60) << 0;
        QTest::newRow("a tap") << QPoint(0, 0) << 1;
    }
    void notASwipe()
    {
        QFETCH(QPoint, travel);
        QFETCH(int, clicks);
        fill();
        QSignalSpy clicked(list.get(), &TListView::OnItemClick);
        QSignalSpy deleted(list.get(), &TListView::OnDeleteItem);
        const QPoint from = centreOf(0) + QPoint(100, 0);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(list->viewport(), from + travel / 2);
        QTest::mouseMove(list->viewport(), from + travel);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from + travel);
        QCOMPARE(list->SwipedRow(), -1);
        QVERIFY(!list->SwipeDeleteButton()->isVisible());
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(list->count(), 3);
        QCOMPARE(clicked.count(), clicks);
        // The tap carries row 0's QListWidgetItem.
        if (clicks) QCOMPARE(clicked.first().first().value<QListWidgetItem*>(), list->item(0));
    }

    void revealedButtonGoesAway()
    {
        fill();
        const QPoint from = centreOf(2) + QPoint(100, 0);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(list->viewport(), from - QPoint(120, 0));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from - QPoint(120, 0));
        QCOMPARE(list->SwipedRow(), 2);
        // A tap elsewhere dismisses it without deleting; so does a new row arriving under it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centreOf(0));
        QCOMPARE(list->SwipedRow(), -1);
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(list->viewport(), from - QPoint(120, 0));
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, from - QPoint(120, 0));
        QCOMPARE(list->SwipedRow(), 2);
        // Adding a row dismisses the revealed button, and the count of 4 shows the add itself went
        // through.
        list->AddItem();
        QCOMPARE(list->SwipedRow(), -1);
        QCOMPARE(list->count(), 4);
    }

    void doubleClick()
    {
        fill();
        QSignalSpy dbl(list.get(), &TListView::OnDblClick);
        QSignalSpy clicked(list.get(), &TListView::OnItemClick);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centreOf(1));
        QCOMPARE(dbl.count(), 1);
        QCOMPARE(list->Selected(), list->Item(1)); // the handler reads the selected row
        // The first press of a double tap may or may not be reported as a tap as well, hence at
        // most one.
        QVERIFY(clicked.count() <= 1);
        // Below the last row there is nothing to describe.
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(20, list->viewport()->height() - 5));
        QCOMPARE(dbl.count(), 1);
    }

    void failingHandlerIsShown()
    {
        fill();
        // A handler that throws: the error must reach the user as a message box, and the count of
        // 2 below shows the row was already removed when the handler ran.
        connect(list.get(), &TListView::OnDeleteItem, this,
                [](int) { throw Exception(QStringLiteral("no preview")); });
        list->SetSelected(list->Item(0));
        list->setFocus();
        QTest::keyClick(list.get(), Qt::Key_Delete);
        QCOMPARE(Fixture::WaitForMessageBox(), QStringLiteral("no preview"));
        QCOMPARE(list->count(), 2);
    }
};

BRINDLE_PLATFORM_TEST_MAIN(TestListView)
#include "tst_listview.moc"
