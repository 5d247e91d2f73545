#pragma once

#include <memory>

#include <QWidget>

#include "stimulus/canvas.h"

// Shows a stimulus surface from its top-left corner, one surface pixel to one
// device pixel whatever the screen's scale factor: a stimulus is never
// resampled on screen. The view shares ownership of the canvas it shows, so
// it can never outlive it; whoever draws into the canvas calls update().
class StimulusView : public QWidget {
    Q_OBJECT

public:
    explicit StimulusView(std::shared_ptr<const mlstim::Canvas> canvas, QWidget* parent = nullptr);

    // The picture as the screen shows it, for checks and screenshots.
    QImage image() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage surfaceImage() const;

    std::shared_ptr<const mlstim::Canvas> m_canvas;
};
