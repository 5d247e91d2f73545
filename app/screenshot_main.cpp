// mlstim-screenshot: writes a PNG picture of the mlstim window as it starts,
// for the README. Runs without a display on Qt's offscreen platform.

#include <iostream>

#include <QApplication>
#include <QBuffer>
#include <QPixmap>

#include "app/form1.h"
#include "files/file_write.h"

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
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    try {
        if (!form.grab().save(&buffer, "PNG"))
            throw mlstim::EWriteError();
        mlstim::WriteUserFileSafely(argv[1], std::span(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                                       static_cast<std::size_t>(png.size())));
    } catch (const mlstim::Error& error) {
        std::cerr << "mlstim-screenshot: " << argv[1] << ": " << error.message() << '\n';
        return 3;
    }
    return 0;
}
