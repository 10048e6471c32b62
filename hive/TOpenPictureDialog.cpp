/*
 * Extends Qt's own file dialog with a picture preview in an extra grid column. The constructor
 * switches to the widget-based dialog, adds the preview label and connects currentChanged to
 * showPreview, which loads, shrinks and shows the highlighted file. getOpenFileName wraps
 * construction, preselection and the modal run in one call.
 */
#include "TOpenPictureDialog.h"

#include "PictureLoader.h"

#include <QFileInfo>
#include <QFileSystemModel>
#include <QTreeView>
#include <QGuiApplication>
#include <QScreen>
#include <QGridLayout>
#include <QLabel>

namespace {
constexpr int kPreviewSide = 200;
}

TOpenPictureDialog::TOpenPictureDialog(QWidget* parent, const QString& caption, const QString& folder,
                                       const QString& filter)
    : QFileDialog(parent, caption, folder, filter) {
    setObjectName(QStringLiteral("OPD"));
    // The preview needs the dialog's own widgets, not the desktop's.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    m_preview = new QLabel(this);
    m_preview->setObjectName(QStringLiteral("preview"));
    // The 4 extra pixels leave 2 on each side for the frame around a 200 pixel picture.
    m_preview->setFixedSize(kPreviewSide + 4, kPreviewSide + 4);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setFrameShape(QFrame::StyledPanel);
    // Adds a new last column, three rows high from row 1. It relies on the widget-based dialog
    // having a grid layout, so the native dialog must be switched off before this.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(m_preview, 1, grid->columnCount(), 3, 1);
    connect(this, &QFileDialog::currentChanged, this, &TOpenPictureDialog::showPreview);
    // Room for the names, sizes and dates beside the preview, within the screen.
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    // At least 900 x 540 is asked for, then cut to nine tenths of the free screen: with 800 x 600
    // available, that leaves at most 720 x 540.
    QSize room = sizeHint().expandedTo(QSize(900, 540));
    if (screen) room = room.boundedTo(screen->availableGeometry().size() * 9 / 10);
    resize(room);
    // Sizes, kinds and dates shown whole: their columns fit their texts once a folder is read.
    if (auto* model = findChild<QFileSystemModel*>()) {
        // The model reads folders in the background, so the widths are fitted on its signal and
        // again for each folder. Column 0, the name, keeps its width.
        connect(model, &QFileSystemModel::directoryLoaded, this, [this] {
            if (auto* view = findChild<QTreeView*>(QStringLiteral("treeView")))
                for (int column = 1; column < view->model()->columnCount(view->rootIndex()); ++column)
                    view->resizeColumnToContents(column);
        });
    }
}

void TOpenPictureDialog::showPreview(const QString& file) {
    QImage picture;
    if (QFileInfo(file).isFile()) {
        // Photos at the smallest scale that fills the preview, turned as seen.
        std::unique_ptr<QImage> loaded;
        if (LoadPicture(loaded, file, nullptr, nullptr, {}, QSize(kPreviewSide, kPreviewSide)) && loaded)
            picture = std::move(*loaded);
    }
    // Folders, missing files and unreadable pictures all end here, which removes the preview of
    // the file highlighted before.
    if (picture.isNull()) {
        m_preview->clear();
        return;
    }
    // Larger pictures are shrunk in proportion, 400 x 300 to 200 x 150; smaller ones keep their
    // size.
    m_preview->setPixmap(QPixmap::fromImage(
        picture.width() > kPreviewSide || picture.height() > kPreviewSide
            ? picture.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : picture));
}

QString TOpenPictureDialog::getOpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                                            const QString& filter, const QString& fileName) {
    TOpenPictureDialog dialog(parent, caption, folder, filter);
    if (!fileName.isEmpty()) dialog.selectFile(fileName);
    // Cancel and an empty selection both give an empty string.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}
