#pragma once
// The layout grid: one panel per row of a binding source's table, stacked and scrolled. The current
// row's panel holds the live controls (bound to the current row by the form's links); every other
// row's panel is painted from that row's values in the same arrangement, its editors transparent.
// A tap on a painted panel makes its row current, and the control under the tap takes the focus.
#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <vector>

class TBindSourceDB;
class TFDMemTable;

// What the grid hands to its control-drawing handler, once per control of each panel it shows.
struct TLayoutGridDrawControlArgs
{
    QWidget* Control = nullptr;
    int Row = -1;      // view row (0-based) of the record being drawn
    QColor Background; // settable; invalid leaves the control's own
    QColor FontColor;  // settable; invalid leaves the control's own
    // A field of the record being drawn (the edit buffer for the current row while it is edited).
    std::function<QVariant(const QString& fieldName)> FieldValue;
};

class TLayoutGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit TLayoutGrid(QWidget* parent = nullptr);
    ~TLayoutGrid() override;

    TBindSourceDB* DataSource() const { return FSource; }
    void SetDataSource(TBindSourceDB* source);

    // The panel with the controls of one record; the grid takes it over. Its height is PanelHeight.
    QWidget* Panel() const { return FPanel; }
    void SetPanel(QWidget* panel);
    int PanelHeight() const { return FPanelHeight; }
    void SetPanelHeight(int height);
    // A control of the panel that shows a field, so that other rows' panels show their own value.
    void AddControlField(QWidget* control, const QString& fieldName);

    QColor PanelColor = QColor(0xD3, 0xD3, 0xD3);
    QColor AlternateColor = QColor(0xC4, 0xC4, 0xC4);
    QColor SelectedColor = QColor(0xAD, 0xD8, 0xE6);
    QColor LineColor = Qt::black;

    std::function<void(TLayoutGridDrawControlArgs& Args)> OnCustomDrawControl;

    int RowCount() const;
    QRect PanelRect(int row) const;             // in viewport coordinates
    int RowAt(const QPoint& viewportPos) const; // -1 outside every panel
    // Runs the drawing handler for the live panel again (after a value of the current row changed).
    void RefreshLivePanel();

Q_SIGNALS:
    // The focus went from a control of the grid to one outside it.
    void OnExit();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct BoundControl
    {
        QPointer<QWidget> control;
        QString fieldName;
    };
    struct ControlLook
    {
        QPointer<QWidget> control;
        QPalette palette;
        bool autoFill;
    };

    TFDMemTable* table() const;
    void bindTable();
    void layoutChanged();
    void placePanel();
    void ensureCurrentVisible();
    QVariant valueAt(int row, const QString& fieldName) const;
    QString boundField(const QWidget* control) const;
    void drawControls(QWidget* parent, QPainter& painter, const QPoint& panelOrigin, int row);
    void applyLook(QWidget* control, const QColor& background, const QColor& font);
    bool inside(const QWidget* widget) const;
    // The drawing handler's look for a control in a row; the control's own look when the handler fails.
    TLayoutGridDrawControlArgs customLook(QWidget* control, int row) const;

    QPointer<TBindSourceDB> FSource;
    QList<QMetaObject::Connection> FTableConnections;
    QPointer<QWidget> FPanel;
    int FPanelHeight = 100;
    // Dropped in the destructor: focus leaving a dying grid must not reach its handlers.
    QMetaObject::Connection FFocusWatch;
    std::vector<BoundControl> FBound;
    std::vector<ControlLook> FLooks; // each panel control's look as designed
};
