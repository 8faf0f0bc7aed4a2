#pragma once

// Include once in a window test's source file: the test then runs under a QApplication.
#include <QApplication>

#define KALBRIN_GUI_TEST_APP                                                                                           \
    QCoreApplication* kalbrinMakeApp(int& argc, char** argv)                                                           \
    {                                                                                                                  \
        return new QApplication(argc, argv);                                                                           \
    }
