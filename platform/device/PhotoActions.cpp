/*
 * Implements the photo actions. Triggering runs Execute inside Guarded: the camera action opens a
 * capture window that it reuses, and the library action opens a file dialog that does not block.
 * Both hand their picture to Deliver, which may first save the full-size photo to the album and
 * then emits OnDidFinishTaking with the picture shrunk by FitImage. The capture window owns a
 * camera session and shows its live frames. When a still cannot be taken, the last frame on screen
 * becomes the photo. The window and the dialog are held through QPointer; the dialog deletes
 * itself on close and is made anew on the next run.
 */
#include "device/PhotoActions.h"

#include "Application.h"
#include "PictureHeader.h"
#include "SysUtils.h"
#include "device/CameraSession.h"
#include "device/ImageCodec.h"
#include "device/PhotoLibrary.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <functional>
#include <memory>

// ---------------------------------------------------------------------------------------------
// TCustomTakePhotoAction

TCustomTakePhotoAction::TCustomTakePhotoAction(QObject* parent) : QAction(parent)
{
    // User-driven entry points in this file all run inside Guarded, so a failure in Execute is
    // handled the same way as one in the capture window.
    connect(this, &QAction::triggered, this, [this] { Guarded([this] { Execute(); }); });
}

QImage TCustomTakePhotoAction::FitImage(const QImage& image, int maxWidth, int maxHeight)
{
    if (image.isNull()) return image;
    const QSize fitted = FittedSize(image.size(), QSize(maxWidth, maxHeight));
    // An image that already has the fitted size is returned as it is, with no resampling.
    if (fitted == image.size()) return image;
    // The target size already comes from FittedSize, so it is used exactly, with no second
    // rounding of proportions.
    return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void TCustomTakePhotoAction::Deliver(const QImage& image)
{
    // A null image, such as one from a cancelled pick, emits nothing.
    if (image.isNull()) return;
    // The album gets the photo as taken; a failed save is shown but the photo still reaches the form.
    if (FNeedSaveToAlbum && SavesToAlbum()) {
        Guarded([&image] {
            // With no library service the save is skipped and the photo is still emitted.
            if (TPhotoLibrary* library = PhotoLibraryService()) library->AddImageToSavedPhotosAlbum(image);
        });
    }
    // Limits are read at delivery time, so a SetMaxWidth made while a window is open still
    // applies.
    Q_EMIT OnDidFinishTaking(FitImage(image, FMaxWidth, FMaxHeight));
}

QWidget* TCustomTakePhotoAction::OwnerWindow() const
{
    // Walks the owner chain to the first widget and returns its top-level window. Without any
    // widget owner it uses the active window, which can be null.
    for (QObject* o = parent(); o; o = o->parent()) {
        if (auto* w = qobject_cast<QWidget*>(o)) return w->window();
    }
    return QApplication::activeWindow();
}

// ---------------------------------------------------------------------------------------------
// The camera's capture window

namespace {

// A parentless, application-modal window. It lives until the camera action deletes it, and it is
// only hidden between uses.
class TCameraCaptureWindow : public QWidget
{
public:
    // Called once per photo, after the window has hidden.
    std::function<void(const QImage&)> OnTaken;
    QSize StillSize; // the size the photo is used at

    TCameraCaptureWindow() : QWidget(nullptr, Qt::Window)
    {
        setObjectName(QStringLiteral("CameraCapture"));
        setWindowTitle(tr("Take Photo"));
        setWindowModality(Qt::ApplicationModal);

        FView = new QLabel(this);
        FView->setObjectName(QStringLiteral("lbCameraView"));
        FView->setAlignment(Qt::AlignCenter);
        FView->setWordWrap(true);
        FView->setMinimumSize(400, 300);
        FView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        FView->setStyleSheet(
            QStringLiteral("QLabel { background: #202020; color: #f0f0f0; padding: 16px; }"));

        FStatus = new QLabel(this);
        FStatus->setObjectName(QStringLiteral("lbStatus"));
        FStatus->setWordWrap(true);

        btnTakePhoto = new QPushButton(tr("Take Photo"), this);
        btnTakePhoto->setObjectName(QStringLiteral("btnTakePhoto"));
        btnTakePhoto->setDefault(true);
        btnCancel = new QPushButton(tr("Cancel"), this);
        btnCancel->setObjectName(QStringLiteral("btnCancel"));

        auto* bottom = new QHBoxLayout;
        bottom->addWidget(FStatus, 1);
        bottom->addWidget(btnCancel);
        bottom->addWidget(btnTakePhoto);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(FView, 1);
        layout->addLayout(bottom);

        connect(btnTakePhoto, &QPushButton::clicked, this, [this] { Guarded([this] { takePhoto(); }); });
        // Hiding is enough here: hideEvent stops the camera.
        connect(btnCancel, &QPushButton::clicked, this, &QWidget::hide);
        resize(640, 540);
    }

    // Drops the session even if the window is destroyed while still shown.
    ~TCameraCaptureWindow() override { stopCamera(); }

    void Open()
    {
        FStatus->clear();
        show();
        raise();
        activateWindow();
        // startCamera returns at once if a session exists, so Open on a window that is already up
        // does not start a second camera.
        startCamera();
    }

protected:
    void hideEvent(QHideEvent* event) override
    {
        // Every way out (Cancel, Escape, closing, finish) ends here, so the camera never runs
        // while the window is hidden.
        stopCamera();
        QWidget::hideEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            hide();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    void showMessage(const QString& text)
    {
        FView->setPixmap(QPixmap());
        FView->setText(text);
    }

    void startCamera()
    {
        if (FCamera) return;
        // A frame from an earlier opening must not become this opening's fallback photo.
        FLastFrame = QImage();
        TCameraSession::TOptions options;
        options.Stills = true;
        options.StillSize = StillSize;
        options.OnFrame = [this](const QImage& image, qint64) {
            // Frames arriving after hiding are ignored, so nothing is kept or drawn for a closed
            // window.
            if (image.isNull() || !isVisible()) return;
            FLastFrame = image;
            // The first frame enables Take Photo, but not while a still is still on its way.
            btnTakePhoto->setEnabled(!FWaiting);
            FView->setPixmap(QPixmap::fromImage(
                image.scaled(FView->contentsRect().size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        };
        // The image is copied into the task, since the session's reference need not outlive the
        // report.
        options.OnCaptured = [this](const QImage& image) { Guarded([this, image] { finish(image); }); };
        // Some camera back-ends cannot take stills; the frame on screen is then the photo.
        options.OnCaptureError = [this](const QString& text) {
            // Reports for captures this window did not start, or that it has already settled, are
            // ignored.
            if (!FWaiting) return;
            FWaiting = false;
            if (!FLastFrame.isNull()) {
                Guarded([this] { finish(FLastFrame); });
                return;
            }
            // With no frame to fall back on, the reason is shown and the button is enabled for
            // another try.
            FStatus->setText(tr("The photo could not be taken: %1").arg(text));
            btnTakePhoto->setEnabled(true);
        };
        options.OnError = [this](const QString& text) { cameraUnavailable(text); };
        // Stays disabled until a frame arrives, so the user cannot press it before there is a
        // picture.
        btnTakePhoto->setEnabled(false);
        bool failed = false;
        FCamera = NewCameraSession(options, &failed);
        // When NewCameraSession sets failed, nothing more is shown here. A null session without
        // that flag means there is no camera.
        if (failed) return;
        if (!FCamera) {
            showMessage(tr("No camera found.\n\nConnect a camera and try again, or cancel."));
            return;
        }
        showMessage(tr("Starting the camera..."));
        FCamera->Start();
    }

    void cameraUnavailable(const QString& text)
    {
        showMessage(tr("The camera is not available: %1").arg(text));
        // The session is dropped; the next Open starts a fresh one.
        btnTakePhoto->setEnabled(false);
        stopCamera();
    }

    void stopCamera()
    {
        // Cleared so that a new session starts with Take Photo able to capture again.
        FWaiting = false;
        // We may be inside one of the camera's own reports: it goes once that has returned.
        DisposeCameraSession(std::move(FCamera));
    }

    void takePhoto()
    {
        // A second press while a still is pending does nothing, so one press gives at most one
        // photo.
        if (!FCamera || FWaiting) return;
        // A started capture settles later through OnCaptured or OnCaptureError.
        if (FCamera->Capture()) {
            FWaiting = true;
            btnTakePhoto->setEnabled(false);
            FStatus->setText(tr("Taking the photo..."));
            return;
        }
        // Capture refused (stills not ready or not supported): the frame on screen is the photo.
        // Without a frame nothing happens.
        if (!FLastFrame.isNull()) finish(FLastFrame);
    }

    // Hidden first, so the photo counts once and a handler may open the window again.
    void finish(const QImage& image)
    {
        hide();
        if (OnTaken) OnTaken(image);
    }

    // The live session; null while the camera is stopped or unavailable.
    std::unique_ptr<TCameraSession> FCamera;
    QImage FLastFrame;
    // True from a successful Capture until its result or error arrives.
    bool FWaiting = false;
    QLabel* FView;
    QLabel* FStatus;
    QPushButton* btnTakePhoto;
    QPushButton* btnCancel;
};

// Photos only: a drawing (SVG) renders for as long as it likes, and is refused when read anyway.
QString imageFilter()
{
    // For example, patterns *.png and *.jpg give "Images (*.png *.jpg);;All files (*)".
    return QObject::tr("Images (%1);;All files (*)").arg(RasterPicturePatterns().join(QLatin1Char(' ')));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TTakePhotoFromCameraAction

TTakePhotoFromCameraAction::TTakePhotoFromCameraAction(QObject* parent) : TCustomTakePhotoAction(parent)
{
    setText(tr("Take Photo"));
}

TTakePhotoFromCameraAction::~TTakePhotoFromCameraAction()
{
    // The window has no parent, so the action deletes it. If it is already gone, the QPointer is
    // null and the delete does nothing.
    delete FWindow.data();
}

QWidget* TTakePhotoFromCameraAction::CaptureWindow() const
{
    return FWindow;
}

void TTakePhotoFromCameraAction::Execute()
{
    // Made on the first run and kept. Its OnTaken captures this, which holds because the
    // destructor deletes the window with the action.
    if (!FWindow) {
        auto* window = new TCameraCaptureWindow;
        window->OnTaken = [this](const QImage& image) { Deliver(image); };
        FWindow = window;
    }
    // Set on every run so that limits changed since the last run reach the camera's still size.
    static_cast<TCameraCaptureWindow*>(FWindow.data())->StillSize = QSize(MaxWidth(), MaxHeight());
    // The cast holds because FWindow is only ever assigned a TCameraCaptureWindow.
    static_cast<TCameraCaptureWindow*>(FWindow.data())->Open();
}

// ---------------------------------------------------------------------------------------------
// TTakePhotoFromLibraryAction

TTakePhotoFromLibraryAction::TTakePhotoFromLibraryAction(QObject* parent) : TCustomTakePhotoAction(parent)
{
    setText(tr("Load From Photos"));
}

TTakePhotoFromLibraryAction::~TTakePhotoFromLibraryAction()
{
    // Only a dialog that is still open remains to delete; a closed one has deleted itself.
    delete FDialog.data();
}

void TTakePhotoFromLibraryAction::Execute()
{
    // A second trigger brings the open picker forward instead of opening another one.
    if (FDialog) {
        FDialog->raise();
        FDialog->activateWindow();
        return;
    }
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Falls back to the home folder when there is no pictures folder or it does not exist.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    auto* dialog = new QFileDialog(OwnerWindow(), tr("Choose a Photo"), folder, imageFilter());
    dialog->setObjectName(QStringLiteral("TakePhotoFromLibrary"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // After closing, FDialog turns null, so the next Execute builds a new dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { Guarded([this, path] { DeliverFile(path); }); });
    FDialog = dialog;
    // open() returns at once; the choice arrives through fileSelected.
    dialog->open();
}

void TTakePhotoFromLibraryAction::DeliverFile(const QString& path)
{
    // Reads using the same limits that Deliver fits to; Deliver then applies FitImage again.
    Deliver(ReadPicture(path, QSize(MaxWidth(), MaxHeight())));
}
