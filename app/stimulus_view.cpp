#include "app/stimulus_view.h"

#include <QImage>
#include <QPainter>

StimulusView::StimulusView(const mlstim::Canvas& canvas, QWidget* parent)
    : QWidget(parent)
    , m_canvas(canvas)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage StimulusView::image() const
{
    // A surface row is packed red, green, blue: the layout of Format_RGB888.
    const mlstim::Surface& surface = m_canvas.surface();
    const QImage view(reinterpret_cast<const uchar*>(surface.row(0)), surface.width(), surface.height(),
                      surface.width() * 3, QImage::Format_RGB888);
    return view.copy();
}

void StimulusView::paintEvent(QPaintEvent*)
{
    const mlstim::Surface& surface = m_canvas.surface();
    QImage view(reinterpret_cast<const uchar*>(surface.row(0)), surface.width(), surface.height(),
                surface.width() * 3, QImage::Format_RGB888);
    // At a device pixel ratio of 2 the image covers half as many logical
    // pixels, and so exactly its own number of device pixels.
    view.setDevicePixelRatio(devicePixelRatioF());
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.drawImage(QPoint(0, 0), view);
}
