// mlstim-screenshot: writes a PNG picture of the mlstim window as it starts,
// for the README. Runs without a display on Qt's offscreen platform.

#include <iostream>

#include <QApplication>
#include <QPixmap>

#include "app/form1.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: mlstim-screenshot OUTPUT.png\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    TForm1 form;
    form.show();
    QApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "mlstim-screenshot: cannot write " << argv[1] << '\n';
        return 3;
    }
    return 0;
}
