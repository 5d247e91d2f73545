#pragma once

#include <array>
#include <memory>

#include <QWidget>

#include "stimulus/canvas.h"
#include "stimulus/fields.h"
#include "stimulus/parameters.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SpinEdit;
class StimulusView;

// The program's one window: both stimulus surfaces, the parameter fields, the
// figure-kind choice, the draw, save and close buttons and the rating
// instruction. Its handlers turn the fields' texts into calls of the drawing
// core; an error raised by any of them ends up in the error box.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    const mlstim::Canvas& image1Canvas() const { return *m_image1; }
    const mlstim::Canvas& image2Canvas() const { return *m_image2; }

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void RadioGroup1Click();
    void SpinEdit1Change();
    void SpinEdit2Change();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void connectHandlers();
    // Runs one handler as the answer to one event: an error it raises ends it
    // and is shown in the error box; both surfaces show what they now hold.
    void dispatch(void (TForm1::*handler)());

    mlstim::FieldTexts fieldTexts() const;
    std::int32_t itemIndex() const;

    // Shared with the views that show them.
    std::shared_ptr<mlstim::Canvas> m_image1;
    std::shared_ptr<mlstim::Canvas> m_image2;
    // The fields of the twelve parameters, in the parameter table's order.
    std::array<QLineEdit*, mlstim::Parameters.size()> m_fields{};

    StimulusView* Image1 = nullptr;
    StimulusView* Image2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLineEdit* Edit11 = nullptr;
    QLineEdit* Edit12 = nullptr;
    SpinEdit* SpinEdit1 = nullptr;
    SpinEdit* SpinEdit2 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* m_kinds = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* BitBtn1 = nullptr;
};
