/*
 * Shows each record of the bound dataset as a row one panel high. Only the current record has the
 * real panel widget placed over it; other rows are painted by drawControls, which imitates the
 * panel's labels, line edits and plain-text edits with that row's values. bindTable follows the
 * source's dataset so row and data changes rerun layoutChanged, which sets the scroll range,
 * places the panel and scrolls the current row into view. OnCustomDrawControl may colour each
 * control per row: painted rows take its colours directly, the live panel through palettes built
 * from FLooks. A press on another row moves the cursor there.
 */
#include "ui/LayoutGrid.h"

#include "Application.h"
#include "data/FDMemTable.h"
#include "ui/DBGrid.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextOption>

TLayoutGrid::TLayoutGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(true);
    // OnExit fires only when focus goes from inside the grid to outside it; moves within the grid
    // or from outside do not fire it.
    FFocusWatch = connectGuarded(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        if (old && inside(old) && !(now && inside(now))) Q_EMIT OnExit();
    });
}

TLayoutGrid::~TLayoutGrid()
{
    // The connection's sender is the application object, not the grid, so it is cut here; the
    // lambda holds this.
    disconnect(FFocusWatch);
}

bool TLayoutGrid::inside(const QWidget* widget) const
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == this) return true;
    return false;
}

TFDMemTable* TLayoutGrid::table() const
{
    return FSource ? FSource->DataSet() : nullptr;
}

void TLayoutGrid::SetDataSource(TBindSourceDB* source)
{
    if (FSource == source) return;
    // Cuts every connection from the old source to this grid.
    if (FSource) disconnect(FSource, nullptr, this, nullptr);
    FSource = source;
    if (source) connect(source, &TBindSourceDB::DataSetChanged, this, &TLayoutGrid::bindTable);
    bindTable();
}

void TLayoutGrid::bindTable()
{
    // Connections to the previous table go first, so swapping tables never leaves both feeding the
    // grid.
    for (const QMetaObject::Connection& c : FTableConnections)
        disconnect(c);
    FTableConnections.clear();
    if (TFDMemTable* t = table()) {
        FTableConnections << connect(t, &TFDMemTable::ViewReset, this, &TLayoutGrid::layoutChanged);
        FTableConnections << connect(t, &TFDMemTable::RowInserted, this, &TLayoutGrid::layoutChanged);
        FTableConnections << connect(t, &TFDMemTable::RowRemoved, this, &TLayoutGrid::layoutChanged);
        // An updated row keeps its height, so a repaint suffices.
        FTableConnections << connect(t, &TFDMemTable::RowUpdated, this, [this] { viewport()->update(); });
        FTableConnections << connect(t, &TFDMemTable::StateChanged, this, &TLayoutGrid::RefreshLivePanel);
        FTableConnections << connect(t, &TFDMemTable::DataChanged, this, [this](TField* field) {
            // A change naming a field only recolours the live panel; one without a field also
            // re-places the panel and scrolls.
            if (field) {
                RefreshLivePanel();
                return;
            }
            placePanel();
            ensureCurrentVisible();
            viewport()->update();
        });
    }
    layoutChanged();
}

void TLayoutGrid::SetPanel(QWidget* panel)
{
    if (FPanel == panel) return;
    FPanel = panel;
    FLooks.clear();
    if (!panel) return;
    panel->setParent(viewport());
    // Inside the viewport the panel would take the viewport's Base role for its background.
    panel->setBackgroundRole(QPalette::Window);
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, SelectedColor);
    panel->setPalette(p);
    // Disabled rows of the panel read as plainly as the others: only the look of enabled text.
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        QPalette designed = w->palette();
        for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            designed.setColor(QPalette::Disabled, role, designed.color(QPalette::Active, role));
        w->setPalette(designed);
        // The designed palette, with disabled text in its enabled colours, is kept in FLooks as
        // the base applyLook starts from each time.
        FLooks.push_back({w, designed, w->autoFillBackground()});
    }
    layoutChanged();
}

void TLayoutGrid::SetPanelHeight(int height)
{
    // At least 1, so the divisions by FPanelHeight in RowAt and paintEvent never divide by zero.
    FPanelHeight = qMax(1, height);
    layoutChanged();
}

void TLayoutGrid::AddControlField(QWidget* control, const QString& fieldName)
{
    FBound.push_back({control, fieldName});
    viewport()->update();
}

QString TLayoutGrid::boundField(const QWidget* control) const
{
    for (const BoundControl& b : FBound)
        if (b.control == control) return b.fieldName;
    return QString();
}

int TLayoutGrid::RowCount() const
{
    TFDMemTable* t = table();
    return t && t->Active() ? t->RecordCount() : 0;
}

QRect TLayoutGrid::PanelRect(int row) const
{
    // Example: row 3, height 40, scrolled by 50 gives a panel top of 70.
    return QRect(0, row * FPanelHeight - verticalScrollBar()->value(), viewport()->width(), FPanelHeight);
}

int TLayoutGrid::RowAt(const QPoint& viewportPos) const
{
    // Content y: a click at y 10 scrolled by 95 with rows 40 high is at 105, row 2.
    const int y = viewportPos.y() + verticalScrollBar()->value();
    if (y < 0 || viewportPos.x() < 0 || viewportPos.x() >= viewport()->width()) return -1;
    const int row = y / FPanelHeight;
    return row < RowCount() ? row : -1;
}

void TLayoutGrid::layoutChanged()
{
    const int total = RowCount() * FPanelHeight;
    // Example: 10 rows of 40 in a 150-high viewport scroll 0 to 250; shorter content gives 0 to 0.
    verticalScrollBar()->setRange(0, qMax(0, total - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(FPanelHeight);
    placePanel();
    ensureCurrentVisible();
    viewport()->update();
}

void TLayoutGrid::placePanel()
{
    if (!FPanel) return;
    TFDMemTable* t = table();
    // RecNo counts from 1, rows from 0.
    const int row = t && t->Active() && !t->IsEmpty() ? t->RecNo() - 1 : -1;
    if (row < 0) {
        FPanel->hide();
        // Kept at row size while hidden: drawControls lays out every painted row from the panel's
        // child geometry.
        FPanel->resize(viewport()->width(), FPanelHeight);
        return;
    }
    FPanel->setGeometry(PanelRect(row));
    FPanel->show();
    RefreshLivePanel();
}

void TLayoutGrid::ensureCurrentVisible()
{
    TFDMemTable* t = table();
    if (!t || !t->Active() || t->IsEmpty()) return;
    const int top = (t->RecNo() - 1) * FPanelHeight;
    QScrollBar* bar = verticalScrollBar();
    // Scrolls the least: row top 200, height 40, viewport 150 and value 0 set the value to 90.
    if (top < bar->value())
        bar->setValue(top);
    else if (top + FPanelHeight > bar->value() + viewport()->height())
        bar->setValue(top + FPanelHeight - viewport()->height());
}

void TLayoutGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutChanged();
}

void TLayoutGrid::scrollContentsBy(int, int)
{
    // The panel is a viewport child placed by PanelRect, so it is moved anew instead of scrolled;
    // the deltas are not needed.
    placePanel();
    viewport()->update();
}

QVariant TLayoutGrid::valueAt(int row, const QString& fieldName) const
{
    TFDMemTable* t = table();
    if (!t || !t->Active()) return QVariant();
    TField* f = t->FindField(fieldName);
    if (!f) return QVariant();
    // The current row reads through the cursor, so a row being edited shows its edit buffer.
    if (row == t->RecNo() - 1) return f->Value();
    // Other rows are read by position with the field's index.
    return t->ViewValue(row, f->Index());
}

void TLayoutGrid::applyLook(QWidget* control, const QColor& background, const QColor& font)
{
    for (const ControlLook& look : FLooks) {
        if (look.control != control) continue;
        // Starting from the kept palette drops the colours of an earlier call; an invalid colour
        // keeps the designed one.
        QPalette p = look.palette;
        bool fill = look.autoFill;
        if (background.isValid()) {
            p.setColor(QPalette::Base, background);
            p.setColor(QPalette::Window, background);
            // Fill is switched on so the background shows even on a widget that does not fill
            // itself.
            fill = true;
        }
        if (font.isValid())
            for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
                p.setColor(QPalette::All, role, font);
        control->setAutoFillBackground(fill);
        control->setPalette(p);
        return;
    }
}

TLayoutGridDrawControlArgs TLayoutGrid::customLook(QWidget* control, int row) const
{
    TLayoutGridDrawControlArgs args;
    args.Control = control;
    args.Row = row;
    // The handler can read any field of the row being drawn, not only the control's own.
    args.FieldValue = [this, row](const QString& name) { return valueAt(row, name); };
    if (OnCustomDrawControl) {
        try {
            OnCustomDrawControl(args);
        } catch (...) {
            // Drawing goes on with the control's own look; a message per paint would help nobody.
            args.Background = args.FontColor = QColor();
        }
    }
    return args;
}

void TLayoutGrid::RefreshLivePanel()
{
    TFDMemTable* t = table();
    if (!FPanel || !t || !t->Active() || t->IsEmpty()) return;
    const int row = t->RecNo() - 1;
    // Loops over a copy, so a handler that changes FLooks, such as by calling SetPanel, cannot
    // disturb the loop.
    for (const ControlLook& look : std::vector<ControlLook>(FLooks)) {
        if (!look.control) continue;
        const TLayoutGridDrawControlArgs args = customLook(look.control, row);
        applyLook(look.control, args.Background, args.FontColor);
    }
}

void TLayoutGrid::drawControls(QWidget* parent, QPainter& painter, const QPoint& panelOrigin, int row)
{
    // Recurses through containers; only labels, line edits and plain-text edits are drawn, as
    // text.
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        // isVisibleTo(FPanel) works while the panel itself is hidden.
        if (!w || !w->isVisibleTo(FPanel)) continue;
        const QRect r(panelOrigin + w->mapTo(FPanel, QPoint(0, 0)), w->size());
        const TLayoutGridDrawControlArgs args = customLook(w, row);
        if (args.Background.isValid() && args.Background.alpha() > 0) painter.fillRect(r, args.Background);

        QString text;
        int align = Qt::AlignLeft | Qt::AlignVCenter;
        bool wrap = false;
        QPalette::ColorRole role = QPalette::Text;
        const QString field = boundField(w);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // A bound control shows the row's field value; an unbound one repeats its own current
            // text in every row.
            text = field.isEmpty() ? label->text() : FDValue::ToText(valueAt(row, field));
            align = int(label->alignment());
            wrap = label->wordWrap();
            role = QPalette::WindowText;
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            text = field.isEmpty() ? edit->text() : FDValue::ToText(valueAt(row, field));
            align = int(edit->alignment());
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
            text = field.isEmpty() ? memo->toPlainText() : FDValue::ToText(valueAt(row, field));
            align = Qt::AlignLeft | Qt::AlignTop;
            wrap = true;
        } else {
            drawControls(w, painter, panelOrigin, row);
            continue;
        }
        // Empty text draws nothing, but the custom background is already filled.
        if (text.isEmpty()) continue;
        painter.save();
        painter.setFont(w->font());
        painter.setPen(args.FontColor.isValid() ? args.FontColor
                                                : w->palette().color(QPalette::Active, role));
        // Text is inset 3 by 2 pixels and clipped to the control, so wrapped lines never spill
        // onto neighbours.
        const QRect inner = r.adjusted(3, 2, -3, -2);
        painter.setClipRect(r);
        if (wrap)
            painter.drawText(inner, align | Qt::TextWordWrap, text);
        else
            painter.drawText(inner, align,
                             painter.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
        painter.restore();
    }
}

void TLayoutGrid::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int rows = RowCount();
    if (rows == 0 || !FPanel) return;
    TFDMemTable* t = table();
    // RowCount above is non-zero only with an active table, so t is set here.
    const int current = t->IsEmpty() ? -1 : t->RecNo() - 1;
    const QRect area = event->rect();
    // Only rows meeting the dirty rectangle: y 0 to 149 scrolled by 90 with rows 40 high paints
    // rows 2 to 5.
    const int first = qMax(0, (area.top() + verticalScrollBar()->value()) / FPanelHeight);
    const int last = qMin(rows - 1, (area.bottom() + verticalScrollBar()->value()) / FPanelHeight);
    for (int row = first; row <= last; ++row) {
        const QRect r = PanelRect(row);
        painter.fillRect(r, row % 2 == 0 ? PanelColor : AlternateColor);
        // The current row is left to the live panel widget lying over it.
        if (row != current) drawControls(FPanel, painter, r.topLeft(), row);
        painter.setPen(LineColor);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
    }
}

bool TLayoutGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint pos = me->position().toPoint();
        const int row = RowAt(pos);
        TFDMemTable* t = table();
        // A press on the current row or outside the rows goes on to the scroll area as usual.
        if (row >= 0 && t && row != t->RecNo() - 1) {
            bool moved = false;
            // moved turns true only once SetRecNo has returned; otherwise the focus stays where it
            // is, but the press is still consumed.
            Guarded([&] {
                t->SetRecNo(row + 1);
                moved = true;
            });
            if (moved && FPanel) {
                // The tapped control of the row now live takes the focus, as if tapped directly.
                QWidget* target = FPanel->childAt(pos - PanelRect(row).topLeft());
                // Climbs to the nearest ancestor that takes focus on click.
                while (target && target != FPanel && !(target->focusPolicy() & Qt::ClickFocus))
                    target = target->parentWidget();
                if (target && target != FPanel && target->isEnabled()) target->setFocus(Qt::MouseFocusReason);
            }
            return true;
        }
    }
    return QAbstractScrollArea::viewportEvent(event);
}
