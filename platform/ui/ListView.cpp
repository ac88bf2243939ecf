/*
 * Shows phone-style rows: a delegate draws each row's thumbnail and two text lines, and each row
 * keeps its values in item data roles. The three mouse handlers share FPressPos, FPressIndex and
 * FSwiping. A press records the row, a move turns the press into a swipe, and the release either
 * reveals the Delete button or reports a tap. The Delete button is a child of the viewport and is
 * laid over the swiped row. It is hidden again on any press, scroll, resize or change of rows,
 * because its place is only right for the layout it was shown in.
 */
#include "ui/ListView.h"

#include "Application.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyledItemDelegate>

namespace {
// Thumbnails are kept somewhat larger than the usual icon size so that they stay sharp on
// high-density screens and when the owner enlarges the icons.
const QSize kThumbnailSize(192, 144);
// Used whenever the view has no usable icon size of its own.
const QSize kDefaultIconSize(64, 48);
const int kPadding = 6;
// Example: a drag of 40 pixels sideways and 15 down counts as a swipe, because 40 ≥ 30 and 40 >
// 2·15. A drag of 40 sideways and 25 down does not.
const int kSwipeThreshold = 30; // pixels of mostly sideways travel before a drag counts as a swipe
// The button is never wider than the row it covers.
const int kSwipeButtonWidth = 88;

QSize iconSizeOf(const QAbstractItemView* view)
{
    const QSize size = view ? view->iconSize() : QSize();
    // A null view, or an icon size that is invalid or has a zero side, falls back to 64×48.
    return size.isValid() && !size.isEmpty() ? size : kDefaultIconSize;
}

// Thumbnail at the left, the text on the upper line and the detail, smaller and quieter, below.
class TListViewDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        // initStyleOption copies the row's text, icon and state into opt. The text and icon are
        // removed just below, so that the style paints only the frame of the row.
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        // Background and selection only; the contents are ours.
        opt.text.clear();
        opt.icon = QIcon();
        opt.features &= ~QStyleOptionViewItem::HasDecoration;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        painter->save();
        // The padded rect is the row less 6 pixels on every side. Both the thumbnail and the text
        // are placed inside it.
        const QRect r = option.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        const QSize iconSize = iconSizeOf(qobject_cast<const QAbstractItemView*>(widget));
        // The icon box sits at the left and is centred vertically. With a 48-pixel icon in a row
        // whose padded height is 60, it starts 6 pixels below the padded top.
        const QRect iconRect(r.left(), r.top() + (r.height() - iconSize.height()) / 2, iconSize.width(),
                             iconSize.height());
        const QPixmap thumb = index.data(Qt::DecorationRole).value<QPixmap>();
        if (!thumb.isNull()) {
            // The thumbnail is fitted inside the icon box with its aspect ratio kept, then centred
            // in it. A 192×144 thumbnail in a 64×48 box is drawn at 64×48.
            QSize fitted = thumb.size().scaled(iconSize, Qt::KeepAspectRatio);
            QRect target(QPoint(0, 0), fitted);
            target.moveCenter(iconRect.center());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(target, thumb);
        }

        const bool selected = opt.state & QStyle::State_Selected;
        const QPalette::ColorGroup group =
            (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        const QColor textColor =
            opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        QColor detailColor = textColor;
        // The detail line is dimmed only on unselected rows. On a selected row it keeps the full
        // highlighted-text colour so that it stays readable on the highlight.
        if (!selected) detailColor.setAlphaF(0.65);

        // The text starts two paddings to the right of the icon box and runs to the padded right
        // edge.
        const QRect textArea(iconRect.right() + 1 + 2 * kPadding, r.top(),
                             r.right() - iconRect.right() - 2 * kPadding, r.height());
        const QFont textFont = opt.font;
        QFont detailFont = opt.font;
        // The point size is scaled only when the font has one. A font set in pixels reports a
        // point size that is not positive and is kept as it is.
        if (detailFont.pointSizeF() > 0) detailFont.setPointSizeF(detailFont.pointSizeF() * 0.9);
        const QFontMetrics tm(textFont), dm(detailFont);
        const int block = tm.height() + 2 + dm.height();
        // The two lines, with a 2-pixel gap between them, are centred as one block in the text
        // area.
        const int top = textArea.top() + (textArea.height() - block) / 2;

        const QString text = index.data(Qt::DisplayRole).toString();
        const QString detail = index.data(TListViewItem::DetailRole).toString();
        painter->setFont(textFont);
        painter->setPen(textColor);
        painter->drawText(QRect(textArea.left(), top, textArea.width(), tm.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          tm.elidedText(text, Qt::ElideRight, textArea.width()));
        painter->setFont(detailFont);
        painter->setPen(detailColor);
        painter->drawText(QRect(textArea.left(), top + tm.height() + 2, textArea.width(), dm.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          dm.elidedText(detail, Qt::ElideRight, textArea.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QSize iconSize = iconSizeOf(qobject_cast<const QAbstractItemView*>(opt.widget));
        QFont detailFont = opt.font;
        if (detailFont.pointSizeF() > 0) detailFont.setPointSizeF(detailFont.pointSizeF() * 0.9);
        // This must match the block height worked out in paint; otherwise the rows would be too
        // short for the two lines.
        const int textHeight = QFontMetrics(opt.font).height() + 2 + QFontMetrics(detailFont).height();
        // The width is the icon, four paddings and the wider of the two lines. With a 64-pixel
        // icon and a 100-pixel text, it is 64 + 24 + 100 = 188.
        const int width =
            iconSize.width() + 4 * kPadding +
            qMax(
                QFontMetrics(opt.font).horizontalAdvance(opt.text),
                QFontMetrics(detailFont).horizontalAdvance(index.data(TListViewItem::DetailRole).toString()));
        // The height is the taller of the icon and the text block, plus the padding above and
        // below.
        return QSize(width, qMax(iconSize.height(), textHeight) + 2 * kPadding);
    }
};
} // namespace

// ---------------------------------------------------------------------------------------------
// TListViewItem

TListViewItem::TListViewItem() : QListWidgetItem(nullptr, ItemType)
{
    setData(TagRole, 0);
}

TListViewItem* TListViewItem::From(QListWidgetItem* item)
{
    // Only items created as TListViewItem carry ItemType, so the static_cast is made only after
    // this check.
    return item && item->type() == ItemType ? static_cast<TListViewItem*>(item) : nullptr;
}

QString TListViewItem::Text() const
{
    return data(Qt::DisplayRole).toString();
}

void TListViewItem::SetText(const QString& value)
{
    setData(Qt::DisplayRole, value);
}

QString TListViewItem::Detail() const
{
    return data(DetailRole).toString();
}

void TListViewItem::SetDetail(const QString& value)
{
    setData(DetailRole, value);
}

QImage TListViewItem::Bitmap() const
{
    return data(BitmapRole).value<QImage>();
}

// The full picture stays in BitmapRole for Bitmap(). Only the thumbnail in DecorationRole is
// painted.
void TListViewItem::SetBitmap(const QImage& value)
{
    // QImage shares its pixels until one side writes, so this is a true copy as far as callers can tell.
    setData(BitmapRole, value);
    QPixmap thumb;
    if (!value.isNull()) {
        // Only pictures larger than 192×144 on some side are scaled down. A 100×80 picture is kept
        // at its own size.
        const QImage small =
            value.width() > kThumbnailSize.width() || value.height() > kThumbnailSize.height()
                ? value.scaled(kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                : value;
        thumb = QPixmap::fromImage(small);
    }
    // A null picture stores a null pixmap, so paint draws no thumbnail for the row.
    setData(Qt::DecorationRole, thumb);
}

void TListViewItem::SetBitmap(const QPixmap& value)
{
    SetBitmap(value.toImage());
}

int TListViewItem::Tag() const
{
    return data(TagRole).toInt();
}

void TListViewItem::SetTag(int value)
{
    setData(TagRole, value);
}

// ---------------------------------------------------------------------------------------------
// TListView

TListView::TListView(QWidget* parent) : QListWidget(parent)
{
    // The delegate is parented to the list, so Qt deletes it with the list.
    setItemDelegate(new TListViewDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Uniform sizes let the view take one row's size hint for every row instead of asking each
    // row.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setContextMenuPolicy(Qt::DefaultContextMenu);

    // As a child of the viewport, the button is clipped to the list's content area and placed in
    // viewport coordinates, like visualRect.
    FSwipeButton = new QPushButton(tr("Delete"), viewport());
    FSwipeButton->setObjectName(QStringLiteral("btnSwipeDelete"));
    // With NoFocus, pressing the button does not take the keyboard focus away from the list.
    FSwipeButton->setFocusPolicy(Qt::NoFocus);
    FSwipeButton->setCursor(Qt::PointingHandCursor);
    FSwipeButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #e0301e; color: white; border: none; "
                       "font-weight: bold; }"
                       "QPushButton:pressed { background: #b02418; }"));
    FSwipeButton->hide();
    connect(FSwipeButton, &QPushButton::clicked, this, [this] {
        // The row is read before hiding, because SwipedRow reports -1 once the button is hidden.
        const int row = SwipedRow();
        hideSwipeButton();
        if (row >= 0) deleteGuarded(row);
    });

    // A row moving under the button would leave it over the wrong photo.
    auto hide = [this] { hideSwipeButton(); };
    connect(model(), &QAbstractItemModel::rowsInserted, this, hide);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, hide);
    connect(model(), &QAbstractItemModel::modelReset, this, hide);
    connect(model(), &QAbstractItemModel::layoutChanged, this, hide);
}

// The model goes after our button and announces it with a reset; we must not hear that.
TListView::~TListView()
{
    // Disconnecting every model connection to this list keeps the reset lambdas from running on a
    // half-destroyed list.
    model()->disconnect(this);
}

void TListView::BeginUpdate()
{
    // Only the outermost BeginUpdate turns painting off. Example: Begin, Begin, End leaves
    // painting off until the second End.
    if (FUpdateCount++ == 0) setUpdatesEnabled(false);
}

void TListView::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below zero.
    if (FUpdateCount > 0 && --FUpdateCount == 0) setUpdatesEnabled(true);
}

TListViewItem* TListView::AddItem()
{
    // addItem takes ownership of the new item, so the returned pointer stays valid until the row
    // is removed.
    auto* item = new TListViewItem;
    addItem(item);
    return item;
}

TListViewItem* TListView::Item(int index) const
{
    return TListViewItem::From(item(index));
}

TListViewItem* TListView::Selected() const
{
    const QList<QListWidgetItem*> selection = selectedItems();
    // In single selection mode there is at most one selected item. An item of another type gives
    // null, as in From.
    return selection.isEmpty() ? nullptr : TListViewItem::From(selection.first());
}

void TListView::SetSelected(QListWidgetItem* item)
{
    // Clearing only the selection would leave a current row with a focus frame, so the current row
    // is cleared as well.
    if (!item) {
        clearSelection();
        setCurrentRow(-1);
        return;
    }
    setCurrentItem(item);
    scrollToItem(item);
}

bool TListView::DeleteItem(int index)
{
    if (index < 0 || index >= count()) return false;
    // Rows below the removed one move up, so a shown Delete button would otherwise sit over the
    // wrong row.
    hideSwipeButton();
    // takeItem only removes the item from the list and gives it back, so it is deleted here.
    delete takeItem(index);
    // The signal comes only after the row is gone, so its handlers already see the new count.
    Q_EMIT OnDeleteItem(index);
    return true;
}

int TListView::SwipedRow() const
{
    // The persistent index follows its row when rows move, and it becomes invalid when that row is
    // removed.
    return !FSwipeButton->isHidden() && FSwipedIndex.isValid() ? FSwipedIndex.row() : -1;
}

void TListView::showSwipeButton(int row)
{
    const QModelIndex index = model()->index(row, 0);
    const QRect rect = visualRect(index);
    // A row with no valid index or an empty visual rect cannot carry the button, so any shown
    // button is hidden instead.
    if (!index.isValid() || rect.isEmpty()) {
        hideSwipeButton();
        return;
    }
    FSwipedIndex = index;
    const int width = qMin(kSwipeButtonWidth, rect.width());
    // The button is aligned to the row's right edge. With a 300-pixel row starting at 0, it covers
    // x 212 to 299.
    FSwipeButton->setGeometry(rect.right() + 1 - width, rect.top(), width, rect.height());
    FSwipeButton->show();
    // Raising the button puts it above any other child of the viewport.
    FSwipeButton->raise();
}

void TListView::hideSwipeButton()
{
    FSwipeButton->hide();
    // Resetting the index keeps SwipedRow from naming a row that no longer shows a button.
    FSwipedIndex = QPersistentModelIndex();
}

void TListView::deleteGuarded(int row)
{
    // Every delete that comes from the user goes through here: the swipe button, the Delete key
    // and the context menu.
    Guarded([this, row] { DeleteItem(row); });
}

void TListView::mousePressEvent(QMouseEvent* event)
{
    // A press anywhere but on the button itself dismisses it, as on the phone.
    hideSwipeButton();
    FPressPos = event->position().toPoint();
    // Only a left press can start a swipe or a tap. Other buttons leave FPressIndex invalid, so
    // the move and release handlers ignore them.
    FPressIndex = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(FPressPos))
                                                    : QPersistentModelIndex();
    // A press always starts out as a possible tap, whatever the last gesture was.
    FSwiping = false;
    QListWidget::mousePressEvent(event);
}

void TListView::mouseMoveEvent(QMouseEvent* event)
{
    if ((event->buttons() & Qt::LeftButton) && FPressIndex.isValid()) {
        const QPoint delta = event->position().toPoint() - FPressPos;
        // The test uses the whole travel since the press, not the step since the last move. Once a
        // press has become a swipe it stays one until the release.
        if (!FSwiping && qAbs(delta.x()) >= kSwipeThreshold && qAbs(delta.x()) > 2 * qAbs(delta.y()))
            FSwiping = true;
        if (FSwiping) {
            // Sideways travel is ours; the view would otherwise start a drag selection.
            event->accept();
            return;
        }
    }
    QListWidget::mouseMoveEvent(event);
}

void TListView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The press state is copied and cleared before anything else, so the next press starts clean
    // even if the handlers below delete rows.
    const QPersistentModelIndex pressed = FPressIndex;
    const bool wasSwipe = FSwiping;
    FSwiping = false;
    FPressIndex = QPersistentModelIndex();
    // Left reveals the Delete button; back to the right leaves it hidden.
    if (wasSwipe && event->button() == Qt::LeftButton && pos.x() - FPressPos.x() <= -kSwipeThreshold &&
        pressed.isValid())
        showSwipeButton(pressed.row());
    // The base class still receives the release, so its own click handling and selection stay
    // consistent.
    QListWidget::mouseReleaseEvent(event);
    // A tap is a press and release on the same row with no swipe between them. A release on
    // another row reports nothing.
    if (!wasSwipe && event->button() == Qt::LeftButton && pressed.isValid() && indexAt(pos) == pressed) {
        if (QListWidgetItem* tapped = item(pressed.row()))
            Guarded([this, tapped] { Q_EMIT OnItemClick(tapped); });
    }
}

void TListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    // The release that ends a double click is not another tap.
    FPressIndex = QPersistentModelIndex();
    // Only a double click on a row is reported. One on the empty area below the rows is not.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid())
        Guarded([this] { Q_EMIT OnDblClick(); });
}

void TListView::keyPressEvent(QKeyEvent* event)
{
    // The key is always accepted, even with nothing selected, so the base class never acts on it.
    if (event->matches(QKeySequence::Delete)) {
        if (Selected()) deleteGuarded(row(Selected()));
        event->accept();
        return;
    }
    // Escape is taken only while the button is shown. Otherwise it goes on to the base class and
    // the widgets above the list.
    if (event->key() == Qt::Key_Escape && !FSwipeButton->isHidden()) {
        hideSwipeButton();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TListView::contextMenuEvent(QContextMenuEvent* event)
{
    // A menu opened from the keyboard uses the current row, because the event position does not
    // point at any row.
    const QModelIndex index =
        event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (!index.isValid()) return;
    // Making the row current shows which row the menu will act on.
    setCurrentIndex(index);
    // Non-blocking, so a test (or a script) can reach it; the row is held by a persistent index in
    // case it goes before the user chooses.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("ListViewMenu"));
    // With WA_DeleteOnClose the menu deletes itself once it closes, so each call to this handler
    // does not leave a menu behind.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPersistentModelIndex target(index);
    QAction* remove = menu->addAction(tr("Delete"));
    remove->setObjectName(QStringLiteral("actDeleteItem"));
    connect(remove, &QAction::triggered, this, [this, target] {
        if (target.isValid()) deleteGuarded(target.row());
    });
    // For a keyboard menu, it opens at the middle of the row, mapped from viewport coordinates to
    // screen coordinates.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : viewport()->mapToGlobal(visualRect(index).center());
    menu->popup(at);
    event->accept();
}

void TListView::scrollContentsBy(int dx, int dy)
{
    // Scrolling moves the rows but not the button, so the button is hidden before the content
    // moves.
    hideSwipeButton();
    QListWidget::scrollContentsBy(dx, dy);
}

void TListView::resizeEvent(QResizeEvent* event)
{
    // A new width changes every row rect, so the button's geometry would no longer fit its row.
    hideSwipeButton();
    QListWidget::resizeEvent(event);
}
