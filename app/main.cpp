#include <QApplication>

#include "app/form_simulator.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    TFormSimulator FormSimulator;
    FormSimulator.show();
    return application.exec();
}
