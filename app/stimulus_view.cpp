#include "app/stimulus_view.h"

#include <QImage>
#include <QPainter>

StimulusView::StimulusView(std::shared_ptr<const mlstim::Canvas> canvas, QWidget* parent)
    : QWidget(parent)
    , m_canvas(std::move(canvas))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage StimulusView::surfaceImage() const
{
    // A surface row is packed red, green, blue, 255: the layout of
    // Format_RGBX8888, so the image reads the surface's own pixels without a
    // copy.
    const mlstim::Surface& surface = m_canvas->surface();
    return QImage(reinterpret_cast<const uchar*>(surface.row(0)), surface.width(), surface.height(),
                  surface.width() * 4, QImage::Format_RGBX8888);
}

QImage StimulusView::image() const
{
    return surfaceImage().convertToFormat(QImage::Format_RGB888);
}

void StimulusView::paintEvent(QPaintEvent*)
{
    QImage view = surfaceImage();
    // At a device pixel ratio of 2 the image covers half as many logical
    // pixels, and so exactly its own number of device pixels.
    view.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.drawImage(QPoint(0, 0), view);
}
