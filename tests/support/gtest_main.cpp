// Test entry point: a QCoreApplication exists while the tests run. Window tests define
// kalbrinMakeApp themselves (KALBRIN_GUI_TEST_APP in gui_app.h) to make a QApplication instead.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>

__attribute__((weak)) QCoreApplication* kalbrinMakeApp(int& argc, char** argv)
{
    return new QCoreApplication(argc, argv);
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QCoreApplication> app(kalbrinMakeApp(argc, argv));
    return RUN_ALL_TESTS();
}
