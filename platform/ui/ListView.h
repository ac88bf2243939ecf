#pragma once
// The phone-style list view: each row a thumbnail, a text and a detail line below it, with an integer
// tag for the owner's bookkeeping.
//
// Swipe-to-delete comes over as three ways that all end in DeleteItem: a swipe to the left on a row
// reveals a Delete button on it, the Delete key removes the selected row, and the context menu offers
// Delete. Each removes the row first and only then reports the removed index through OnDeleteItem.
#include <QImage>
#include <QListWidget>
#include <QPersistentModelIndex>
#include <QPoint>

class QPushButton;

// One row. The values live in the item's data roles, so views and tests can read them like any other
// item data.
class TListViewItem : public QListWidgetItem
{
public:
    enum { ItemType = QListWidgetItem::UserType + 1 };
    enum Role {
        DetailRole = Qt::UserRole + 1,
        BitmapRole, // the picture as it was given (QImage)
        TagRole,
    };

    TListViewItem();

    // The row as a list view item, or null for a row that some other code added.
    static TListViewItem* From(QListWidgetItem* item);

    QString Text() const;
    void SetText(const QString& value);
    QString Detail() const;
    void SetDetail(const QString& value);
    QImage Bitmap() const;
    // Keeps a copy of the picture and a small thumbnail for painting (scaling a full photo on every
    // paint would make scrolling crawl).
    void SetBitmap(const QImage& value);
    void SetBitmap(const QPixmap& value);
    int Tag() const;
    void SetTag(int value);
};

class TListView : public QListWidget
{
    Q_OBJECT
public:
    explicit TListView(QWidget* parent = nullptr);
    ~TListView() override;

    // Update brackets nest; the list repaints once the outermost one ends.
    void BeginUpdate();
    void EndUpdate();

    TListViewItem* AddItem();
    TListViewItem* Item(int index) const;    // null when out of range
    TListViewItem* Selected() const;         // null when nothing is selected
    void SetSelected(QListWidgetItem* item); // null clears the selection

    // Removes the row at index, then emits OnDeleteItem(index); false (and no signal) when out of range.
    bool DeleteItem(int index);

    // The Delete button of a swiped row; hidden when no row is swiped.
    QPushButton* SwipeDeleteButton() const { return FSwipeButton; }
    int SwipedRow() const; // -1 when no row shows its Delete button

Q_SIGNALS:
    void OnItemClick(QListWidgetItem* item);
    void OnDblClick();
    void OnDeleteItem(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showSwipeButton(int row);
    void hideSwipeButton();
    void deleteGuarded(int row);

    int FUpdateCount = 0;
    QPushButton* FSwipeButton;
    QPersistentModelIndex FSwipedIndex;
    // Mouse tracking for the swipe: where the press was, and whether this press turned into a swipe
    // (a swipe is not a tap).
    QPoint FPressPos;
    QPersistentModelIndex FPressIndex;
    bool FSwiping = false;
};
