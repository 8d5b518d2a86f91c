#include "features/album/album_chooser.h"

#include "common/ui/page_kit.h"
#include "features/album/album_icons.h"
#include "features/album/album_style.h"
#include "runtime/image_decode.h"
#include "runtime/kinetic_scroll.h"
#include "runtime/tap_area.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace kelmoro::album {

using S = AlbumSizes;

CoverView::CoverView(std::optional<QString> path, int side, QWidget* parent) : QWidget(parent), m_path(std::move(path))
{
    setObjectName(QStringLiteral("dir_cover"));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CoverView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_requested)
        return;
    m_requested = true;
    if (!m_path || m_path->isEmpty()) {
        m_failed = true;
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const QSize px(qRound(width() * ratio), qRound(height() * ratio));
    auto* watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher] {
        m_picture = watcher->result();
        m_failed = m_picture.isNull();
        watcher->deleteLater();
        update();
    });
    watcher->setFuture(QtConcurrent::run(imagedecode::pool(), [path = *m_path, px, ratio] {
        return imagedecode::decodeCoverFile(path, px, ratio);
    }));
}

void CoverView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_picture.isNull()) {
        p.drawImage(QRectF(rect()), m_picture);
        return;
    }
    p.fillRect(rect(), AlbumColors::placeholder());
    if (m_failed) {
        const QRectF icon(QPointF(width() / 2.0 - S::photoIcon / 2.0, height() / 2.0 - S::photoIcon / 2.0),
                          QSizeF(S::photoIcon, S::photoIcon));
        paintIcon(p, AlbumIcon::photo, icon, AlbumColors::icon());
    }
}

ChooserLayer::ChooserLayer(AlbumModel* model, const std::vector<DirBean>& dirs, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("pop_window"));
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("pop_window_list"));
    m_panel->setAutoFillBackground(true);
    QPalette pal = m_panel->palette();
    pal.setColor(QPalette::Window, AlbumColors::panel());
    m_panel->setPalette(pal);
    auto* outer = new QVBoxLayout(m_panel);
    outer->setContentsMargins(S::panelSide, S::panelEnd, S::panelSide, S::panelEnd);
    outer->setSpacing(0);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dir_list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setPalette(pal);
    auto* column = new QWidget;
    column->setPalette(pal);
    column->setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (int i = 0; i < int(dirs.size()); ++i) {
        if (i > 0) {
            auto* divider = new QWidget;
            divider->setObjectName(QStringLiteral("dir_divider"));
            divider->setFixedHeight(S::dividerHeight);
            auto* line = new QWidget(divider);
            line->setAutoFillBackground(true);
            QPalette lp = line->palette();
            lp.setColor(QPalette::Window, AlbumColors::divider());
            line->setPalette(lp);
            line->setGeometry(0, S::dividerHeight / 2, 10000, 1);
            rows->addWidget(divider);
        }
        rows->addWidget(row(i, dirs[std::size_t(i)]));
    }
    rows->addStretch(1);
    scroll->setWidget(column);
    outer->addWidget(scroll);
    setUpKineticScrolling(scroll);
}

QWidget* ChooserLayer::row(int index, const DirBean& dir)
{
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(new CoverView(dir.pic, S::cover));
    line->addSpacing(S::coverTextGap);
    const QString text = dir.dirName + QStringLiteral(" (") + QString::number(dir.picCount) + QStringLiteral(")");
    ui::TextStyle style;
    style.size = S::actionText;
    style.colour = AlbumColors::text();
    style.wrap = false;
    style.maxLines = 1;
    auto* label = new ui::TextView(text, style);
    label->setObjectName(QStringLiteral("dir_name"));
    line->addWidget(label, 1);
    line->addWidget(new IconView(AlbumIcon::chevron, S::defaultIcon, AlbumColors::icon()));
    QPointer<AlbumModel> model = m_model;
    TapArea* area = ui::tapTarget(content, [model, index] {
        if (model)
            model->selectDir(index);
    }, text);
    area->setObjectName(QStringLiteral("dir_row"));
    return area;
}

void ChooserLayer::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AlbumColors::chooserVeil());
}

void ChooserLayer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    m_panel->setGeometry(0, 0, width(), std::min(height(), S::panelHeight));
}

void ChooserLayer::mousePressEvent(QMouseEvent* e)
{
    e->accept(); // the veil has no action, and the grid beneath gets nothing
}

void ChooserLayer::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
}

} // namespace kelmoro::album
