#pragma once

#include <QWidget>

#include "stimulus/canvas.h"

// Shows a stimulus surface from its top-left corner, one surface pixel to one
// device pixel whatever the screen's scale factor: a stimulus is never
// resampled on screen.
class StimulusView : public QWidget {
    Q_OBJECT

public:
    StimulusView(const mlstim::Canvas& canvas, QWidget* parent = nullptr);

    // The picture as the screen shows it, for checks and screenshots.
    QImage image() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage surfaceImage() const;

    const mlstim::Canvas& m_canvas;
};
