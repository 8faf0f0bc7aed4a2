#pragma once

// Include once in a window test's source file: the test then runs under a QApplication.
// Without a platform given (test discovery runs the executable bare) it is the offscreen one.
#include <QApplication>
#include <QByteArray>

#define KALBRIN_GUI_TEST_APP                                                                                           \
    QCoreApplication* kalbrinMakeApp(int& argc, char** argv)                                                           \
    {                                                                                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                            \
            qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));                                                       \
        return new QApplication(argc, argv);                                                                           \
    }
