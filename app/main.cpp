#include <csignal>

#include <QApplication>

#include "app/form1.h"

int main(int argc, char** argv)
{
    // A file-size limit must end a save with an error message, not kill the
    // program.
    std::signal(SIGXFSZ, SIG_IGN);

    QApplication application(argc, argv);
    TForm1 Form1;
    Form1.show();
    return application.exec();
}
